#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/path_parts.h"

namespace platform {
namespace {

std::string RandomSuffix() {
    unsigned char bytes[6];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EFCreateError(std::string("Cannot create a temporary file name. ") +
                                std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

[[noreturn]] void FailCreate(const std::string& target, int errnoValue) {
    throw EFCreateError("Cannot create file \"" + target + "\". " + std::strerror(errnoValue));
}

// Whether the target could be opened for writing the way a program overwriting it would: a
// program that is running (ETXTBSY), a read-only file or a folder refuse, and so does anything
// that is not a plain file. Nothing is changed.
void CheckTargetWritable(const std::string& target, bool& exists, unsigned& mode) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            exists = false;
            return;
        }
        FailCreate(target, errno);
    }
    exists = true;
    if (S_ISDIR(st.st_mode)) FailCreate(target, EISDIR);
    if (!S_ISREG(st.st_mode)) FailCreate(target, EINVAL);
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) FailCreate(target, errno);
    ::close(fd);
    mode = st.st_mode & 07777;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string target) : target_(std::move(target)) {
    bool exists = false;
    CheckTargetWritable(target_, exists, targetMode_);
    applyMode_ = exists;
    const std::string prefix = FolderOf(target_) + "/." + NameOf(target_) + ".";
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = prefix + RandomSuffix() + ".part";
        // 0666 under the process's umask: a new file gets the mode any new file would get.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 8)) {
            const int error = errno;
            temporary_.clear();
            FailCreate(target_, error);
        }
    }
    pending_.reserve(kBlock);
}

ReplacingFile::ReplacingFile(std::string target, const Partial& partial)
    : target_(std::move(target)) {
    bool exists = false;
    CheckTargetWritable(target_, exists, targetMode_);
    applyMode_ = exists;
    fd_ = ::open(partial.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) FailCreate(target_, errno);
    temporary_ = partial.path;
    struct stat st {};
    const std::int64_t keep = std::max<std::int64_t>(0, partial.keepBytes);
    int error = 0;
    if (::fstat(fd_, &st) != 0) {
        error = errno;
    } else if (st.st_size < keep) {
        error = EINVAL;  // the bytes to continue from are gone
    } else if (::ftruncate(fd_, keep) != 0 || ::lseek(fd_, keep, SEEK_SET) != keep) {
        error = errno;
    }
    if (error != 0) {
        Discard();
        FailCreate(target_, error);
    }
    size_ = keep;
    written_ = keep;
    writebackStart_ = keep;
    keepOnClose_ = true;
    pending_.reserve(kBlock);
}

ReplacingFile::~ReplacingFile() {
    if (keepOnClose_ && fd_ >= 0) {
        // What arrived stays for the next attempt; a write that fails now only shortens it.
        if (::write(fd_, pending_.data(), pending_.size()) < 0) {
            (void)::ftruncate(fd_, written_);
        }
        ::close(fd_);
        fd_ = -1;
        return;
    }
    Discard();
}

void ReplacingFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    pending_.clear();
}

void ReplacingFile::FailWrite(int errnoValue) {
    Discard();
    throw EFWriteError("Cannot write file \"" + target_ + "\". " + std::strerror(errnoValue));
}

void ReplacingFile::WriteThrough(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailWrite(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += static_cast<std::int64_t>(bytes.size());
    // The disk starts on what has been written while more arrives, so the sync at Commit has
    // only the tail left to wait for instead of the whole file. A hint only: Commit's fsync
    // reports any failure.
    if (written_ - writebackStart_ >= kWritebackStep) {
        ::sync_file_range(fd_, writebackStart_, written_ - writebackStart_, SYNC_FILE_RANGE_WRITE);
        writebackStart_ = written_;
    }
}

void ReplacingFile::Flush() {
    WriteThrough(pending_);
    pending_.clear();
}

void ReplacingFile::Write(std::string_view bytes) {
    if (fd_ < 0) throw EFWriteError("Cannot write file \"" + target_ + "\". It is closed.");
    size_ += static_cast<std::int64_t>(bytes.size());
    if (pending_.size() + bytes.size() > kBlock) Flush();
    if (bytes.size() >= kBlock) {
        // A large block goes to the system as it is, without a copy.
        WriteThrough(bytes);
        return;
    }
    pending_.append(bytes);
}

void ReplacingFile::Commit(const CommitCheck& check) {
    if (fd_ < 0) throw EFWriteError("Cannot write file \"" + target_ + "\". It is closed.");
    Flush();
    if (check) {
        try {
            check(temporary_);
        } catch (...) {
            Discard();
            throw;
        }
    }
    if (applyMode_ && ::fchmod(fd_, targetMode_) != 0) FailWrite(errno);
    if (::fsync(fd_) != 0) FailWrite(errno);
    if (::close(fd_) != 0) {
        fd_ = -1;
        FailWrite(errno);
    }
    fd_ = -1;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) FailWrite(errno);
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace platform
