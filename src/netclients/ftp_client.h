#pragma once
// The FTP client: anonymous or named login, the size query and the retrieval of one file over
// a passive data connection, with progress ("work") events per received block. All calls block
// the caller's thread and process no window messages.
//
// Decisions that differ from a plain reading of the protocol, each for the installer's sake:
// - Every read waits at most ReadTimeout (60 s unless set otherwise) on the control and the
//   data connection, so a stalled server ends with "Read Timeout" instead of hanging.
// - The data connection always goes to the control connection's peer, on the port the 227
//   reply announces: a server cannot point the client at a third host.
// - The file is written to a temporary file in the target's folder and renamed over the target
//   only after a complete transfer; on any failure the old file stays as it was.
// - A transfer the server reports as failed (426, 450), or one that brings fewer bytes than the
//   last SIZE of the same path announced, is an error, never a download.
// - An error that ends Retrieve also closes the control connection, so the next OpenConnection
//   can connect; only the local file's errors, which come before any command, leave it up.
// - A retrieval holds the bounds of its Limits whatever the server does: never a byte past the
//   size SIZE announced (or past maxUnannouncedBytes without one), and the data connection is
//   closed by the client as soon as the announced bytes are in, so a server that keeps it open
//   costs nothing; never slower than the speed floor over a ReadTimeout window; the data
//   connection's connect bounded like the control connection's.
// - With Limits().resume, an overwriting retrieval keeps the bytes of a broken transfer beside
//   the target and the next retrieval of the same file from the same server continues them
//   (REST), when the server still has the same file: the same SIZE and the same MDTM.
#include <cstdint>
#include <string>
#include <vector>

#include "netclients/download_limits.h"
#include "netclients/ftp_reply.h"
#include "netclients/tcp_client.h"
#include "platform/replacing_file.h"

enum TNetFTPTransferType { ftASCII, ftBinary };

class TNetFTP : public TNetTCPClient {
  public:
    static constexpr int kDefaultPort = 21;
    static constexpr int kDefaultReadTimeoutMs = 60000;

    TNetFTP();

    const std::string& Username() const { return username_; }
    void SetUsername(std::string name) { username_ = std::move(name); }
    const std::string& Password() const { return password_; }
    void SetPassword(std::string password) { password_ = std::move(password); }
    // Only passive transfers are built; Retrieve refuses to run with Passive off.
    bool Passive() const { return passive_; }
    void SetPassive(bool passive) { passive_ = passive; }
    TNetFTPTransferType TransferType() const { return transferType_; }
    void SetTransferType(TNetFTPTransferType type) { transferType_ = type; }
    // The bounds every Retrieve holds; see above.
    const netclients::DownloadLimits& Limits() const { return limits_; }
    void SetLimits(const netclients::DownloadLimits& limits) { limits_ = limits; }

    // Fired after Authenticate within OpenConnection, and after a successful Retrieve.
    NotifyEvent OnAfterClientLogin;
    NotifyEvent OnAfterGet;

    // Connects (limitMs as TNetTCPClient::OpenConnection), reads the 220 greeting and, with
    // autoLogin, authenticates, sends TYPE and SYST and reports ftpReady "Connection
    // established". Any error closes the connection before it is passed on.
    void OpenConnection(bool autoLogin = true, int limitMs = -1);
    // USER, and PASS when the server answers 331.
    void Authenticate();
    // The size SIZE answers with 213, or -1 for any other answer or a text that is no size.
    // Never raises for a refused size; connection errors do raise.
    std::int64_t QuerySize(const std::string& remotePath);
    // Retrieves remotePath into localFile over a passive data connection. OnWork fires with
    // the running total after every full RecvBufferSize block (the short last block fires
    // none); its sender is the data connection. A retrieval that continues earlier bytes fires
    // OnWork once with their count first, so the positions count the whole file. Raises
    // ENetFTPFileAlreadyExists when localFile exists and may not be overwritten,
    // platform::EFCreateError (before any command is sent) when it cannot be replaced,
    // ENetProtocolReplyError for a refused command or a failed transfer (426, 450),
    // ENetFTPIncompleteTransfer when fewer bytes arrived than the last QuerySize of the same
    // path announced, ENetTransferLimit when the transfer goes past a bound of Limits (more
    // bytes than announced or allowed, too slow, no room in the target's folder). check, when
    // given, sees the complete file before it replaces localFile and may refuse it by raising.
    // resume appends to an existing localFile that may not be overwritten; it is apart from
    // Limits().resume, which applies to overwriting retrievals.
    void Retrieve(const std::string& remotePath, const std::string& localFile,
                  bool canOverwrite = false, bool resume = false,
                  const platform::ReplacingFile::CommitCheck& check = {});
    // Sends QUIT when still connected, without waiting for the answer, and disconnects.
    void SendQuit();

    // Sends the command with CR LF and reads the reply; see ReadReply.
    int SendCommand(const std::string& command, const std::vector<int>& allowed = {});
    // Reads one reply. Raises ENetProtocolReplyError when allowed is not empty and the code is
    // not in it, ENetMaxLineLengthExceeded for an over-long line (maException),
    // ENetReplyTooLong, ENetConnClosedGracefully when the server closes first, ENetReadTimeout.
    int ReadReply(const std::vector<int>& allowed = {});

    const netclients::FtpReply& Greeting() const { return greeting_; }
    const netclients::FtpReply& LastCmdResult() const { return lastReply_; }
    const netclients::FtpReply& LoginMsg() const { return loginReply_; }
    const std::string& SystemDesc() const { return systemDesc_; }

  private:
    // Whether the server takes REST; asked once in the client's lifetime.
    bool CanResume();
    // The server's "MDTM" text for remotePath, naming the file's version; empty when the
    // server names none (the bytes of such a file cannot be continued).
    std::string VersionOf(const std::string& remotePath);
    // Steps PASV to the transfer reply; the bytes go to file after its first offset bytes. The
    // transfer brings at most limit - offset bytes; announced tells whether limit is the size
    // the server announced (and so the transfer is complete when it is reached).
    void Transfer(const std::string& remotePath, platform::ReplacingFile& file, std::int64_t offset,
                  std::int64_t limit, bool announced);
    // Reads the data connection into file until the server closes it or the limit is reached.
    std::int64_t ReceiveData(TNetTCPClient& data, const std::string& remotePath,
                             platform::ReplacingFile& file, std::int64_t offset, std::int64_t limit,
                             bool announced);

    std::string username_;
    std::string password_;
    bool passive_ = false;
    TNetFTPTransferType transferType_ = ftBinary;
    netclients::DownloadLimits limits_;
    netclients::FtpReply greeting_;
    netclients::FtpReply lastReply_;
    netclients::FtpReply loginReply_;
    std::string systemDesc_;
    int canResume_ = -1;  // -1: not asked yet
    // What the recent QuerySize calls learnt, so that Retrieve of one of those paths can tell a
    // short transfer from a complete one without a command of its own. The newest last; a few
    // paths are kept, enough for a file and its checksum.
    struct KnownSize {
        std::string path;
        std::int64_t bytes;
    };
    std::vector<KnownSize> knownSizes_;
    std::int64_t KnownSizeOf(const std::string& remotePath) const;
};
