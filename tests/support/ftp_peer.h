#pragma once
// A scripted FTP server on 127.0.0.1 for the faults no real server makes on demand: odd
// replies, a passive address pointing elsewhere, a transfer cut short, aborted, stalled,
// trickling or longer than announced, a control connection that stalls or closes. It answers
// the commands of a download (USER, PASS, TYPE, SYST, SIZE, PASV, REST, RETR, QUIT) with a
// well-behaved default that the script can replace (MDTM only when the script gives a reply),
// and records every command line it receives and the bytes every data connection carried.
// Every wait is bounded.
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
    // Above 0: the data goes out in pieces, a quarter of this many bytes every 250 ms, until
    // it is all sent or the client closes (at most 10 s).
    std::int64_t trickleBytesPerSecond = 0;
    // Above 0: the port the 227 reply names instead of the peer's own data listener (a port
    // where nothing listens, or one that never answers).
    std::uint16_t announcedPort = 0;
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
    // Serves one control connection per script, in order, on the same port: a server whose
    // file changes between two downloads, or that fails only the first.
    explicit FtpPeer(std::vector<FtpPeerScript> scripts);
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    std::uint16_t Port() const { return peer_->Port(); }
    // Every command line received so far (without CR LF), in order.
    std::vector<std::string> Commands() const;
    // Data connections accepted on 127.0.0.1, and connections that reached the other host.
    int DataConnections() const;
    // Per data connection, in order: the bytes the peer's sends handed to the connection (what
    // the client read, plus at most what the sockets' buffers hold). A connection's count is
    // final once its transfer has ended on the peer's side (WaitForDataTransfers).
    std::vector<std::int64_t> DataBytesSent() const;
    // True once count data transfers have ended on the peer's side (within timeoutMs).
    bool WaitForDataTransfers(int count, int timeoutMs) const;
    int ConnectionsToAnnouncedHost() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<LoopbackPeer> peer_;
};

// A file of n bytes whose content shows where any byte came from.
std::string PatternBytes(std::size_t n);

}  // namespace testsupport
