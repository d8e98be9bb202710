#pragma once
// Where a broken download waits to be continued. The bytes of a download of target from a
// source live in ".NAME.KEY.partial" beside the target, KEY tied to the source, and what the
// download knew of the file (its whole size and a validator: an HTTP entity tag or date, an
// FTP modification time) in ".NAME.KEY.partial-info". The next download of the same target
// from the same source continues those bytes when the server still has the same file, and
// starts over otherwise. Leftovers of the same target from other sources, and temporary files
// of downloads that were killed, can never be continued and are removed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netclients {

// What the info file says.
struct PartialInfo {
    std::string source;
    std::int64_t total = -1;
    std::string validator;
};

// The info file's text: "source S\nsize N\nvalidator V\n".
std::string FormatPartialInfo(const PartialInfo& info);
// Nothing for a text that is not such an info file (a missing line, a size that is not a
// number, a text longer than kMaxPartialInfoBytes). Pure.
inline constexpr std::size_t kMaxPartialInfoBytes = 4096;
std::optional<PartialInfo> ParsePartialInfo(std::string_view text);

class PartialDownload {
  public:
    // Looks for what an earlier download of target from source left, and removes the
    // leftovers that cannot be continued.
    PartialDownload(std::string target, std::string source);

    // The file the bytes go to.
    const std::string& Path() const { return path_; }
    // The bytes there are to continue from: 0 unless an earlier attempt left some of a file
    // it knew the size and validator of, and fewer bytes than that size.
    std::int64_t Bytes() const { return bytes_; }
    std::int64_t Total() const { return info_.total; }
    const std::string& Validator() const { return info_.validator; }

    // Records what this attempt knows of the file, before its first byte is written.
    void Record(std::int64_t total, const std::string& validator);
    // Removes the bytes and the info: they cannot be continued.
    void Remove();
    // After the bytes became the target: removes the info.
    void Finished();

  private:
    std::string target_;
    std::string path_;
    std::string infoPath_;
    PartialInfo info_;
    std::int64_t bytes_ = 0;
};

}  // namespace netclients
