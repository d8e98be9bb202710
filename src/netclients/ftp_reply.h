#pragma once
// FTP replies as they come off the control connection, one line at a time: where a reply ends,
// its code and its text lines. Pure code over text; the client feeds it the lines it reads.
//
// A reply is "ddd text", or a first line "ddd-text", further lines, and a last line beginning
// "ddd " with the same three characters. Lines are trimmed of surrounding blanks and control
// characters, and lines that are then empty are skipped. A multi-line reply also ends at a line
// shorter than four characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netclients {

struct FtpReply {
    // The code as a number; 0 when its text is not a number.
    int code = 0;
    // The first line's first four characters, trimmed, without a trailing "-".
    std::string codeText;
    // Every line of the reply from its fifth character on.
    std::vector<std::string> text;

    // The text lines joined by CR LF.
    std::string JoinedText() const;
};

class FtpReplyReader {
  public:
    // A peer must not be able to make one reply grow without end: a reply that has not ended
    // after this many lines (skipped empty lines included) or bytes is refused.
    static constexpr std::size_t kMaxLines = 1000;
    static constexpr std::size_t kMaxBytes = 1024 * 1024;

    enum class Step { kNeedMore, kComplete, kTooLong };

    // Takes the next line (without its LF; a CR before it may still be there). Once the reply
    // is complete or too long, further lines are refused with the same answer.
    Step AddLine(std::string_view line);

    bool Complete() const { return step_ == Step::kComplete; }
    // The reply; complete only after AddLine answered kComplete.
    const FtpReply& Reply() const { return reply_; }
    // Ready for the next reply.
    void Reset();

  private:
    void Finish();

    Step step_ = Step::kNeedMore;
    std::vector<std::string> lines_;
    std::size_t seenLines_ = 0;
    std::size_t seenBytes_ = 0;
    FtpReply reply_;
};

// The surrounding characters up to and including the space removed (tabs, CR, NUL, ...).
std::string_view TrimBlanks(std::string_view text);

// The size a SIZE reply announces: its text trimmed, everything up to and including the first
// space dropped, read as a decimal number of up to 18 digits. -1 when that is not a
// non-negative number.
std::int64_t SizeFromReplyText(std::string_view joinedText);

}  // namespace netclients
