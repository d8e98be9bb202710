/*
 * Turns FTP control-connection lines into replies. AddLine counts and bounds each line, keeps the
 * trimmed lines that are not empty, and calls Finish at a single-line reply or at the closing line
 * of a multi-line one. Finish takes the code from the first line's first four characters and keeps
 * each line from its fifth character on. Reset readies the reader for the next reply.
 */
#include "netclients/ftp_reply.h"

#include "platform/ascii.h"

namespace netclients {

namespace {

// A decimal number with an optional sign, as the code text may carry one; false otherwise.
bool ParseSmallInteger(std::string_view text, int& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // At most nine digits, so v stays below 10^9 and fits an int; a sign with nothing after it
    // gives false.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

std::string FtpReply::JoinedText() const {
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0) joined += "\r\n";
        joined += text[i];
    }
    return joined;
}

FtpReplyReader::Step FtpReplyReader::AddLine(std::string_view line) {
    if (step_ != Step::kNeedMore) return step_;
    ++seenLines_;
    // Adds one byte per line beyond its length and counts before trimming, so blank lines also use
    // up both bounds.
    seenBytes_ += line.size() + 1;
    if (seenLines_ > kMaxLines || seenBytes_ > kMaxBytes) {
        step_ = Step::kTooLong;
        return step_;
    }
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty()) return step_;
    lines_.emplace_back(trimmed);
    const std::string& first = lines_.front();
    // "211 ok" finishes at once. "211-Status" waits for a line starting "211 " in any letter case,
    // or for one shorter than four characters.
    const bool multiLine = first.size() > 3 && first[3] == '-';
    if (!multiLine || lines_.size() == 1) {
        if (!multiLine) Finish();
        return step_;
    }
    const std::string& last = lines_.back();
    if (last.size() < 4 ||
        platform::EqualsNoCase(std::string_view(last).substr(0, 4), first.substr(0, 3) + " ")) {
        Finish();
    }
    return step_;
}

void FtpReplyReader::Finish() {
    reply_ = FtpReply{};
    // From "12 ok" the code text is "12 o", which is no number, so code becomes 0.
    std::string_view code = TrimBlanks(std::string_view(lines_.front()).substr(0, 4));
    if (!code.empty() && code.back() == '-') code.remove_suffix(1);
    reply_.codeText = std::string(code);
    if (!ParseSmallInteger(code, reply_.code)) reply_.code = 0;
    for (const std::string& line : lines_) {
        reply_.text.push_back(line.size() > 4 ? line.substr(4) : std::string());
    }
    step_ = Step::kComplete;
}

void FtpReplyReader::Reset() {
    step_ = Step::kNeedMore;
    lines_.clear();
    seenLines_ = 0;
    seenBytes_ = 0;
    reply_ = FtpReply{};
}

std::int64_t SizeFromReplyText(std::string_view joinedText) {
    std::string_view text = TrimBlanks(joinedText);
    const std::size_t space = text.find(' ');
    // "213 1024" gives 1024; a text without a space is read whole.
    if (space != std::string_view::npos) text.remove_prefix(space + 1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // 18 digits stay below 2^63, so the value never overflows.
    if (text.empty() || text.size() > 18) return -1;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace netclients
