// The FTP reply reader over arbitrary control-connection text, cut into lines as the client
// cuts them: every reply it completes must be consistent with its lines, a reply is refused
// only past one of the reader's bounds, and none grows past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "netclients/ftp_reply.h"

namespace {

using netclients::FtpReplyReader;

void Check(const netclients::FtpReply& reply, std::size_t lines) {
    if (reply.text.empty() || reply.text.size() != lines) std::abort();
    if (reply.codeText.size() > 4) std::abort();
    std::size_t joined = 0;
    for (const auto& line : reply.text) joined += line.size();
    if (reply.JoinedText().size() != joined + 2 * (reply.text.size() - 1)) std::abort();
    // A size reading is a size or -1, never an overflowed number.
    if (netclients::SizeFromReplyText(reply.JoinedText()) < -1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    FtpReplyReader reader;
    std::size_t kept = 0;   // lines of the current reply that are not blank
    std::size_t lines = 0;  // lines fed to the current reply
    std::size_t bytes = 0;
    while (!input.empty()) {
        const std::size_t lf = input.find('\n');
        const std::string_view line = input.substr(0, lf);
        input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
        ++lines;
        bytes += line.size() + 1;
        if (!netclients::TrimBlanks(line).empty()) ++kept;
        switch (reader.AddLine(line)) {
            case FtpReplyReader::Step::kComplete:
                Check(reader.Reply(), kept);
                break;
            case FtpReplyReader::Step::kTooLong:
                if (lines <= FtpReplyReader::kMaxLines && bytes <= FtpReplyReader::kMaxBytes) {
                    std::abort();
                }
                break;
            case FtpReplyReader::Step::kNeedMore:
                if (lines > FtpReplyReader::kMaxLines || bytes > FtpReplyReader::kMaxBytes) {
                    std::abort();
                }
                continue;
        }
        reader.Reset();
        kept = lines = bytes = 0;
    }
    return 0;
}
