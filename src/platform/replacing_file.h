#pragma once
// A file that replaces its target only once it is complete. The bytes go to a temporary file in
// the target's folder; Commit flushes it to disk, gives it the old file's mode and renames it
// over the target. Until then the target keeps its old bytes, and a replacing file that goes
// away without Commit removes its temporary file. Downloads write through it, so a transfer
// that fails half-way never leaves a half-written program behind.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace platform {

// The file could not be created: "Cannot create file "<name>". <reason>".
class EFCreateError : public Exception {
  public:
    using Exception::Exception;
};

// Writing, flushing or renaming failed: "Cannot write file "<name>". <reason>".
class EFWriteError : public Exception {
  public:
    using Exception::Exception;
};

class ReplacingFile {
  public:
    // Creates the temporary file. Raises EFCreateError when the target cannot be replaced: its
    // folder takes no new file, or the target exists and could not be opened for writing (a
    // running program, a read-only file, a folder, a device).
    explicit ReplacingFile(std::string target);

    // A download that may be continued later: the bytes go to path, a name the caller ties to
    // the target and the source, which is opened (created when missing) and cut to keepBytes;
    // writes continue after them. Until Commit or Discard, whatever was written stays in path
    // when the replacing file goes away (a broken transfer keeps what it got); a failed write
    // or a refused check removes it, since those bytes can no longer be trusted. Raises
    // EFCreateError as above, and when path has fewer than keepBytes bytes.
    struct Partial {
        std::string path;
        std::int64_t keepBytes = 0;
    };
    ReplacingFile(std::string target, const Partial& partial);

    // Removes the temporary file unless Commit succeeded (a partial file stays).
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Raises EFWriteError; the temporary file is then removed and the target untouched.
    void Write(std::string_view bytes);
    // Bytes written so far.
    std::int64_t Size() const { return size_; }

    // The mode the file gets at Commit, instead of the replaced file's (or a new file's).
    void SetMode(unsigned mode) {
        applyMode_ = true;
        targetMode_ = mode & 07777;
    }

    // A last look at the complete temporary file before it replaces the target (a checksum,
    // say); raising refuses the file.
    using CommitCheck = std::function<void(const std::string& temporaryPath)>;

    // Flushes the temporary file, lets check look at it, syncs it and renames it over the
    // target. Raises EFWriteError, or what check raised; the target is then untouched and the
    // temporary file removed.
    void Commit(const CommitCheck& check = {});
    // Removes the temporary (or partial) file now; the target stays as it was.
    void Discard();

    const std::string& Target() const { return target_; }
    const std::string& TemporaryPath() const { return temporary_; }

  private:
    void Flush();
    void WriteThrough(std::string_view bytes);
    [[noreturn]] void FailWrite(int errnoValue);

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    // Small writes are gathered into blocks of this size before they reach the system.
    static constexpr std::size_t kBlock = 256 * 1024;
    std::string pending_;
    std::int64_t size_ = 0;
    // Bytes handed to the system, and where the next early writeback starts.
    static constexpr std::int64_t kWritebackStep = 8 * 1024 * 1024;
    std::int64_t written_ = 0;
    std::int64_t writebackStart_ = 0;
    bool applyMode_ = false;
    unsigned targetMode_ = 0;
    bool keepOnClose_ = false;
};

}  // namespace platform
