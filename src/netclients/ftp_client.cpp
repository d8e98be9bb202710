#include "netclients/ftp_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "netclients/net_exceptions.h"
#include "netclients/pasv_reply.h"
#include "platform/replacing_file.h"

namespace {

bool IsAllowed(const std::vector<int>& allowed, int code) {
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), code) != allowed.end();
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A resumed retrieval starts from the bytes the local file already has.
void CopyExistingBytes(const std::string& path, platform::ReplacingFile& file) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw platform::EFCreateError("Cannot create file \"" + path + "\". " +
                                      std::strerror(errno));
    }
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            const int error = errno;
            ::close(fd);
            if (got == 0) return;
            throw platform::EFCreateError("Cannot create file \"" + path + "\". " +
                                          std::strerror(error));
        }
        file.Write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

// Keeps StartWork / FinishWork paired when the transfer fails in between.
class ReadWorkScope {
  public:
    explicit ReadWorkScope(TNetTCPConnection& connection) : connection_(connection) {
        connection_.StartWork(wmRead, 0);
    }
    ~ReadWorkScope() { connection_.FinishWork(wmRead); }
    ReadWorkScope(const ReadWorkScope&) = delete;
    ReadWorkScope& operator=(const ReadWorkScope&) = delete;

  private:
    TNetTCPConnection& connection_;
};

}  // namespace

TNetFTP::TNetFTP() {
    SetPort(kDefaultPort);
    SetReadTimeout(kDefaultReadTimeoutMs);
}

int TNetFTP::SendCommand(const std::string& command, const std::vector<int>& allowed) {
    WriteLine(command);
    return ReadReply(allowed);
}

int TNetFTP::ReadReply(const std::vector<int>& allowed) {
    netclients::FtpReplyReader reader;
    try {
        for (;;) {
            const netclients::FtpReplyReader::Step step = reader.AddLine(ReadLn());
            if (step == netclients::FtpReplyReader::Step::kTooLong) throw ENetReplyTooLong();
            if (step == netclients::FtpReplyReader::Step::kComplete) break;
        }
    } catch (...) {
        // The exchange is out of step: whatever the server says later can no longer be matched
        // to a command, and a client left connected could not connect again.
        if (Connected()) CloseConnection();
        throw;
    }
    lastReply_ = reader.Reply();
    if (!IsAllowed(allowed, lastReply_.code)) {
        throw ENetProtocolReplyError(lastReply_.code, lastReply_.JoinedText());
    }
    return lastReply_.code;
}

void TNetFTP::OpenConnection(bool autoLogin, int limitMs) {
    // Refused before anything else: the connection that is up must stay up.
    if (Connected()) throw ENetAlreadyConnected();
    try {
        TNetTCPClient::OpenConnection(limitMs);
        ReadReply({220});
        greeting_ = lastReply_;
        if (autoLogin) {
            Authenticate();
            if (OnAfterClientLogin) OnAfterClientLogin(this);
            SendCommand(transferType_ == ftBinary ? "TYPE I" : "TYPE A", {200});
            if (SendCommand("SYST", {200, 215, 500}) == 500) {
                systemDesc_ = "Unknown";
            } else {
                systemDesc_ = lastReply_.text.empty() ? std::string() : lastReply_.text.front();
            }
            DoStatus(ftpReady, "Connection established");
        }
    } catch (...) {
        if (Connected()) CloseConnection();
        throw;
    }
}

void TNetFTP::Authenticate() {
    if (SendCommand("USER " + username_, {230, 331}) == 331) {
        SendCommand("PASS " + password_, {230});
    }
    loginReply_ = lastReply_;
}

std::int64_t TNetFTP::QuerySize(const std::string& remotePath) {
    std::erase_if(knownSizes_, [&](const KnownSize& k) { return k.path == remotePath; });
    const int code = SendCommand("SIZE " + remotePath);
    const std::int64_t size =
        code == 213 ? netclients::SizeFromReplyText(lastReply_.JoinedText()) : -1;
    constexpr std::size_t kKeptSizes = 8;
    if (knownSizes_.size() == kKeptSizes) knownSizes_.erase(knownSizes_.begin());
    knownSizes_.push_back({remotePath, size});
    return size;
}

std::int64_t TNetFTP::KnownSizeOf(const std::string& remotePath) const {
    for (const KnownSize& k : knownSizes_) {
        if (k.path == remotePath) return k.bytes;
    }
    return -1;
}

bool TNetFTP::CanResume() {
    if (canResume_ < 0) {
        canResume_ = SendCommand("REST 1") == 350 ? 1 : 0;
        if (canResume_ == 1) SendCommand("REST 0");
    }
    return canResume_ == 1;
}

void TNetFTP::Retrieve(const std::string& remotePath, const std::string& localFile,
                       bool canOverwrite, bool resume,
                       const platform::ReplacingFile::CommitCheck& check) {
    if (!passive_) {
        throw ENetException("Only passive transfers are supported: set Passive to true.");
    }
    // The local file comes first. Its errors leave the exchange with the server in step (no
    // command of this retrieval has been sent), so the connection stays up for QUIT; this is
    // also how the installer learns that the module is in use (EFCreateError).
    bool resuming = false;
    if (FileExists(localFile)) {
        resuming = resume && CanResume();
        const bool overwrite = canOverwrite && !resuming;
        const bool append = resuming && !canOverwrite;
        if (!overwrite && !append) throw ENetFTPFileAlreadyExists();
    }
    platform::ReplacingFile file(localFile);
    try {
        std::int64_t offset = 0;
        if (resuming) {
            CopyExistingBytes(localFile, file);
            offset = file.Size();
        }
        Transfer(remotePath, file, offset);
        file.Commit(check);
        if (OnAfterGet) OnAfterGet(this);
    } catch (...) {
        if (Connected()) CloseConnection();
        throw;
    }
}

void TNetFTP::Transfer(const std::string& remotePath, platform::ReplacingFile& file,
                       std::int64_t offset) {
    DoStatus(ftpTransfer, "Starting FTP transfer");
    std::int64_t received = 0;
    try {
        SendCommand("PASV", {227});
        const std::string line = lastReply_.text.empty() ? std::string() : lastReply_.text.front();
        const auto announced = netclients::ParsePassiveReply(line);
        if (!announced) throw ENetFTPPassiveReplyError(line);
        const std::string peer = PeerAddress();
        if (peer.empty()) throw ENetNotConnected();
        if (announced->host != peer) {
            DoStatus(hsStatusText, "Passive mode address " + announced->host +
                                       " ignored; the data connection goes to " + peer + ".");
        }
        TNetTCPClient data;
        data.SetHost(peer);
        data.SetPort(announced->port);
        data.SetRecvBufferSize(RecvBufferSize());
        data.SetSendBufferSize(SendBufferSize());
        data.SetReadTimeout(ReadTimeout());
        data.OnWorkBegin = OnWorkBegin;
        data.OnWork = OnWork;
        data.OnWorkEnd = OnWorkEnd;
        data.OpenConnection();
        if (offset > 0) SendCommand("REST " + std::to_string(offset), {350});
        SendCommand("RETR " + remotePath, {125, 150, 154});
        {
            ReadWorkScope work(data);
            data.ReadUntilDisconnect([&](std::string_view block) {
                file.Write(block);
                received += static_cast<std::int64_t>(block.size());
            });
        }
        data.CloseConnection();
    } catch (...) {
        DoStatus(ftpAborted, "Transfer aborted");
        throw;
    }
    DoStatus(ftpReady, "Transfer complete");
    // The follow-up reply that may come after 426 or 450 is not waited for: the failed
    // transfer closes the control connection anyway.
    const int code = ReadReply({225, 226, 250, 426, 450});
    if (code == 426 || code == 450) {
        DoStatus(ftpAborted, "Transfer aborted");
        throw ENetProtocolReplyError(code, lastReply_.JoinedText());
    }
    const std::int64_t announced = KnownSizeOf(remotePath);
    if (announced >= 0 && offset + received < announced) {
        DoStatus(ftpAborted, "Transfer aborted");
        throw ENetFTPIncompleteTransfer(
            "Transfer incomplete: " + std::to_string(offset + received) + " of " +
            std::to_string(announced) + " bytes of " + remotePath + " arrived.");
    }
}

void TNetFTP::SendQuit() {
    if (Connected()) {
        // A server that has gone already cannot spoil a download that is complete.
        try {
            WriteLine("QUIT");
        } catch (const ENetException&) {
        }
    }
    CloseConnection();
}
