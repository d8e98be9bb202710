#pragma once
// The TCP client: a connection that connects itself to Host:Port, optionally within a time
// limit.
#include <string>

#include "netclients/tcp_connection.h"

struct in_addr;

class TNetTCPClient : public TNetTCPConnection {
  public:
    // A limited connect sleeps in steps of this length, checking the attempt after each.
    static constexpr int kConnectStepMs = 125;

    TNetTCPClient() = default;

    const std::string& Host() const { return host_; }
    void SetHost(std::string host) { host_ = std::move(host); }
    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }
    // How long a connect without a limit of its own (limitMs -1 or 0) may take, in ms; 0 leaves
    // it to the system (which gives up after minutes). A download sets it so that a host that
    // drops the connect's packets costs no more than any other silence.
    int ConnectTimeout() const { return connectTimeout_; }
    void SetConnectTimeout(int ms) { connectTimeout_ = ms; }

    // Connects to Host:Port. limitMs -1 or 0: waits at most ConnectTimeout, or for the system's
    // own outcome when that is 0, raising ENetConnectTimeout past it. limitMs > 0:
    // the attempt runs while the caller sleeps in kConnectStepMs steps (while more than one
    // step is left), stopping after the first step in which the attempt has finished, then
    // sleeps the rest; so even a quick connection takes one full step when the limit exceeds
    // it. Raises ENetAlreadyConnected, ENetSocketError (name lookup, socket creation),
    // ENetConnectException (the attempt failed) or ENetConnectTimeout; the socket is closed
    // before any error leaves.
    void OpenConnection(int limitMs = -1);

  protected:
    // The address for Host: "LOCALHOST" in any case is 127.0.0.1, four dot-separated decimal
    // numbers up to 255 are taken as they are, anything else is looked up (reporting
    // hsResolving). Raises ENetSocketError when the lookup fails.
    in_addr ResolveHost();

  private:
    std::string host_;
    int port_ = 0;
    int connectTimeout_ = 0;
};
