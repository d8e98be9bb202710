#pragma once
// A scripted FTP server on 127.0.0.1 for the faults no real server makes on demand: odd
// replies, a passive address pointing elsewhere, a transfer cut short, aborted or stalled, a
// control connection that stalls or closes. It answers the commands of a download (USER,
// PASS, TYPE, SYST, SIZE, PASV, REST, RETR, QUIT) with a well-behaved default that the script
// can replace, and records every command line it receives. Every wait is bounded.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_peer.h"

namespace testsupport {

struct FtpPeerScript {
    // Sent on connect; may hold several lines.
    std::string greeting = "220 Test FTP peer ready.\r\n";
    // Raw replies by command verb (upper case), instead of the peer's own answer. For PASV the
    // text "@ADDRESS@" is replaced by the announced h1,h2,h3,h4,p1,p2.
    std::map<std::string, std::string> replies;
    // On this verb the peer goes silent (no reply, connection held open until the client
    // closes, at most 10 s).
    std::string stallAt;
    // On this verb the peer closes the control connection without a reply.
    std::string closeAt;
    // The file RETR sends; SIZE announces its size unless replies["SIZE"] says otherwise.
    std::string data;
    // Paths that SIZE and RETR answer with 550 (no such file), before replies is looked at.
    std::vector<std::string> missingPaths;
    // How many bytes of data the data connection carries (-1: all of them).
    std::int64_t dataSent = -1;
    // After those bytes the data connection stays open and silent until the client closes it.
    bool stallData = false;
    // What follows the data on the control connection.
    std::string transferReply = "226 Transfer complete.\r\n";
    // The host the 227 reply names; the data listener itself is always on 127.0.0.1. Another
    // host gets a listener of its own on the same port that only counts connections.
    std::string announcedHost = "127.0.0.1";
};

class FtpPeer {
  public:
    // Serves up to maxConnections control connections, one after another.
    explicit FtpPeer(FtpPeerScript script, int maxConnections = 1);
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    std::uint16_t Port() const { return peer_->Port(); }
    // Every command line received so far (without CR LF), in order.
    std::vector<std::string> Commands() const;
    // Data connections accepted on 127.0.0.1, and connections that reached the other host.
    int DataConnections() const;
    int ConnectionsToAnnouncedHost() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<LoopbackPeer> peer_;
};

// A file of n bytes whose content shows where any byte came from.
std::string PatternBytes(std::size_t n);

}  // namespace testsupport
