#include "netclients/ftp_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "netclients/net_exceptions.h"
#include "netclients/partial_download.h"
#include "netclients/pasv_reply.h"
#include "platform/low_speed_guard.h"
#include "platform/replacing_file.h"

namespace {

// MDTM names a file's version with a time stamp of 14 digits, perhaps with fractions; a longer
// text is not kept beside the bytes as the version they belong to.
constexpr std::size_t kMaxVersionTextLength = 64;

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

std::string TNetFTP::VersionOf(const std::string& remotePath) {
    if (SendCommand("MDTM " + remotePath) != 213) return {};
    const std::string text = lastReply_.JoinedText();
    if (text.empty() || text.size() > kMaxVersionTextLength ||
        text.find_first_of("\r\n") != std::string::npos) {
        return {};
    }
    return "MDTM " + text;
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
    const std::int64_t announcedSize = KnownSizeOf(remotePath);
    const bool announced = announcedSize >= 0;
    const std::int64_t limit = announced ? announcedSize : limits_.maxUnannouncedBytes;
    // A broken transfer's bytes are kept only for a file that is replaced whole, and in binary
    // mode, where an offset means the same bytes on both sides.
    const bool keepBroken =
        limits_.resume && canOverwrite && !resuming && transferType_ == ftBinary;
    std::optional<netclients::PartialDownload> partial;
    std::optional<platform::ReplacingFile> file;
    if (keepBroken) {
        partial.emplace(localFile, "ftp://" + Host() + ":" + std::to_string(Port()) + remotePath);
        // Opened as it is, before any command: a target that cannot be replaced is still told
        // with the exchange in step, and the earlier bytes stay until the server has said
        // whether they can be continued.
        file.emplace(localFile,
                     platform::ReplacingFile::Partial{partial->Path(), partial->Bytes()});
    } else {
        file.emplace(localFile);
    }
    try {
        std::int64_t offset = 0;
        if (resuming) {
            CopyExistingBytes(localFile, *file);
            offset = file->Size();
        }
        if (keepBroken) {
            // Without a size and a version the bytes of a broken transfer could never be told
            // to belong to the file the server has next time.
            const std::string version = announcedSize > 0 ? VersionOf(remotePath) : std::string();
            if (version.empty()) {
                file.reset();
                partial->Remove();
                partial.reset();
                file.emplace(localFile);
            } else if (partial->Bytes() > 0 && partial->Total() == announcedSize &&
                       partial->Validator() == version && CanResume()) {
                offset = partial->Bytes();
            } else {
                file.reset();
                partial->Record(announcedSize, version);
                file.emplace(localFile, platform::ReplacingFile::Partial{partial->Path(), 0});
            }
        }
        if (announced) netclients::CheckRoomFor(localFile, limit - offset);
        Transfer(remotePath, *file, offset, limit, announced);
        file->Commit(check);
        if (partial) partial->Finished();
        if (OnAfterGet) OnAfterGet(this);
    } catch (...) {
        // Bytes that were thrown away leave nothing to continue: what was known of them goes
        // too.
        if (partial && (!file || file->TemporaryPath().empty())) partial->Remove();
        if (Connected()) CloseConnection();
        throw;
    }
}

void TNetFTP::Transfer(const std::string& remotePath, platform::ReplacingFile& file,
                       std::int64_t offset, std::int64_t limit, bool announced) {
    DoStatus(ftpTransfer, "Starting FTP transfer");
    std::int64_t received = 0;
    try {
        SendCommand("PASV", {227});
        const std::string line = lastReply_.text.empty() ? std::string() : lastReply_.text.front();
        const auto passive = netclients::ParsePassiveReply(line);
        if (!passive) throw ENetFTPPassiveReplyError(line);
        const std::string peer = PeerAddress();
        if (peer.empty()) throw ENetNotConnected();
        if (passive->host != peer) {
            DoStatus(hsStatusText, "Passive mode address " + passive->host +
                                       " ignored; the data connection goes to " + peer + ".");
        }
        TNetTCPClient data;
        data.SetHost(peer);
        data.SetPort(passive->port);
        data.SetRecvBufferSize(RecvBufferSize());
        data.SetSendBufferSize(SendBufferSize());
        data.SetReadTimeout(ReadTimeout());
        // A data port that drops the connect's packets costs no more than any other silence.
        data.SetConnectTimeout(ConnectTimeout() > 0 ? ConnectTimeout() : ReadTimeout());
        data.OnWorkBegin = OnWorkBegin;
        data.OnWork = OnWork;
        data.OnWorkEnd = OnWorkEnd;
        data.OpenConnection();
        if (offset > 0) SendCommand("REST " + std::to_string(offset), {350});
        SendCommand("RETR " + remotePath, {125, 150, 154});
        received = ReceiveData(data, remotePath, file, offset, limit, announced);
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
    if (announced && offset + received < limit) {
        DoStatus(ftpAborted, "Transfer aborted");
        throw ENetFTPIncompleteTransfer(
            "Transfer incomplete: " + std::to_string(offset + received) + " of " +
            std::to_string(limit) + " bytes of " + remotePath + " arrived.");
    }
}

std::int64_t TNetFTP::ReceiveData(TNetTCPClient& data, const std::string& remotePath,
                                  platform::ReplacingFile& file, std::int64_t offset,
                                  std::int64_t limit, bool announced) {
    const std::int64_t room = limit - offset;
    const std::size_t block = static_cast<std::size_t>(std::max(1, data.RecvBufferSize()));
    std::int64_t received = 0;
    // What has arrived and not yet been written: at most a block and one receive.
    const auto pending = [&] { return static_cast<std::int64_t>(data.InputBufferSize()); };
    const auto failOverLimit = [&] {
        // Bytes past the bound say the file is not the one announced: none of it is kept.
        file.Discard();
        throw ENetTransferLimit("The transfer of " + remotePath + " from " + Host() +
                                " was stopped: " +
                                (announced ? netclients::MoreThanAnnouncedText(limit)
                                           : netclients::MoreThanAllowedText(limit)) +
                                ".");
    };
    platform::LowSpeedGuard guard(limits_.floorBytesPerSecond,
                                  std::chrono::milliseconds(ReadTimeout()));
    ReadWorkScope work(data);
    // The positions count the whole file, so a continued download's percentage starts where
    // the earlier attempt stopped.
    if (offset > 0) data.CountWork(wmRead, offset);
    for (;;) {
        if (received + pending() > room) failOverLimit();
        // The sink sees the bytes where they lie; a large download is copied once less.
        while (data.InputBufferSize() >= block) {
            file.Write(data.BufferedInput().substr(0, block));
            received += static_cast<std::int64_t>(block);
            data.DropInput(block);
        }
        if (!data.Connected()) break;
        if (announced && received + pending() == room) {
            // Every announced byte is in. The server's close is not waited for: bytes that are
            // there already are too many, and a data connection it leaves open costs nothing.
            if (data.ReadFromStack(false, TNetTCPConnection::kTimeoutNoWait, false) > 0) {
                failOverLimit();
            }
            break;
        }
        const int got = data.ReadFromStack(false);
        if (guard.Moved(std::max(got, 0))) {
            throw ENetTransferLimit("The transfer of " + remotePath + " from " + Host() + " " +
                                    guard.Describe() + "; it was given up.");
        }
    }
    // The short last block is written without an event; CloseConnection drops it from the
    // input buffer.
    if (data.InputBufferSize() > 0) {
        file.Write(data.BufferedInput());
        received += pending();
    }
    return received;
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
