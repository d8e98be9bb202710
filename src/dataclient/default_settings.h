#pragma once
// Settings the installer and the reference servers agree on out of the box: the data server's
// port, the web server's port, and the login the web-server route sends before the user has
// one of their own (which the reference server and its gateway accept).
namespace rda {

inline constexpr int kDefaultDataPort = 9406;
inline constexpr int kDefaultWebPort = 80;

// How long a client wait (connect, reply, send, either route) may see nothing move before it
// ends with an error. Only silence counts: a large reply that keeps arriving is never cut.
// A live server is never this quiet: the reference server ends a statement after 10 s, and the
// gateway gives the data server 20 s (the installer's Timeout) before it answers for itself.
inline constexpr int kDefaultSilenceTimeoutMs = 60000;

inline constexpr char kDemoUserName[] = "QORVA";
inline constexpr char kDemoPassword[] = "GATEPASS";

}  // namespace rda
