#pragma once
// Settings the installer and the reference servers agree on out of the box: the data server's
// port, the web server's port, and the login the web-server route sends before the user has
// one of their own (which the reference server and its gateway accept).
namespace rda {

inline constexpr int kDefaultDataPort = 9406;
inline constexpr int kDefaultWebPort = 80;

inline constexpr char kDemoUserName[] = "QORVA";
inline constexpr char kDemoPassword[] = "GATEPASS";

}  // namespace rda
