/*
 * Checks the FTP reply reader, which takes server lines one at a time through AddLine and answers
 * kNeedMore, kComplete or kTooLong, then exposes the parsed reply as a numeric code, the code text
 * and one text entry per line. A table-driven test feeds each case into a fresh reader and expects
 * kNeedMore on every line but the last. Further tests cover JoinedText, how a finished reader
 * treats later lines until Reset, the line and byte caps, and the 64-bit reading of SIZE reply
 * text by SizeFromReplyText.
 */
#include "netclients/ftp_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using netclients::FtpReplyReader;

// Each case pairs the raw lines as received with the expected parse; code 0 appears where the code
// text is not all digits, as in the "2x0" and "abc" rows.
struct ReplyCase {
    const char* name;
    std::vector<std::string> lines;
    // The reply is complete after the last line and not before.
    int code;
    std::string codeText;
    std::vector<std::string> text;
};

TEST(FtpReplyReaderTest, RepliesEndWhereTheServerEndsThem) {
    const std::vector<ReplyCase> cases = {
        {"single line", {"220 Welcome"}, 220, "220", {"Welcome"}},
        {"CR and blanks trimmed", {"  213 4096 \r"}, 213, "213", {"4096"}},
        {"code alone", {"226"}, 226, "226", {""}},
        {"multi-line",
         {"230-Line one", "230-Line two", "230 Done"},
         230,
         "230",
         {"Line one", "Line two", "Done"}},
        // Every line loses its first four characters, continuation lines too.
        {"continuation text",
         {"211-Features:", " MDTM", " SIZE", "211 End"},
         211,
         "211",
         {"Features:", "", "", "End"}},
        {"ended by a short line", {"220-Hello", "ok"}, 220, "220", {"Hello", ""}},
        {"end compared without case", {"abc-x", "ABC end"}, 0, "abc", {"x", "end"}},
        {"empty lines skipped", {"", " \t", "\r", "200 OK"}, 200, "200", {"OK"}},
        {"code not a number", {"2x0 hi"}, 0, "2x0", {"hi"}},
        {"multi-line end needs the same code",
         {"150-a", "151 b", "150 c"},
         150,
         "150",
         {"a", "b", "c"}},
    };
    // A new reader per case keeps state from leaking between cases, and SCOPED_TRACE tags any
    // failure with the case name.
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FtpReplyReader reader;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto step = reader.AddLine(c.lines[i]);
            // Checking every intermediate step pins down where the reply ends; in the "same code"
            // case "151 b" must still give kNeedMore because 151 differs from 150.
            const bool last = i + 1 == c.lines.size();
            EXPECT_EQ(step,
                      last ? FtpReplyReader::Step::kComplete : FtpReplyReader::Step::kNeedMore)
                << "after line " << i;
        }
        // ASSERT stops this case early, so Reply fields are never compared for an unfinished
        // reply.
        ASSERT_TRUE(reader.Complete());
        EXPECT_EQ(reader.Reply().code, c.code);
        EXPECT_EQ(reader.Reply().codeText, c.codeText);
        EXPECT_EQ(reader.Reply().text, c.text);
    }
}

TEST(FtpReplyReaderTest, JoinedTextAndReset) {
    FtpReplyReader reader;
    reader.AddLine("426-Connection closed;");
    reader.AddLine("426 transfer aborted.");
    EXPECT_EQ(reader.Reply().JoinedText(), "Connection closed;\r\ntransfer aborted.");
    // A finished reader still answers kComplete, but the next line shows the extra line is not
    // taken in.
    EXPECT_EQ(reader.AddLine("226 late"), FtpReplyReader::Step::kComplete);
    EXPECT_EQ(reader.Reply().code, 426) << "a complete reply takes no further line";
    // Reset must come before the reader can start the next reply.
    reader.Reset();
    EXPECT_EQ(reader.AddLine("226 next"), FtpReplyReader::Step::kComplete);
    EXPECT_EQ(reader.Reply().code, 226);
}

TEST(FtpReplyReaderTest, AReplyThatNeverEndsIsRefused) {
    FtpReplyReader lines;
    lines.AddLine("220-Welcome");
    FtpReplyReader::Step step = FtpReplyReader::Step::kNeedMore;
    std::size_t added = 1;
    // The 10 * kMaxLines bound ends the loop even if the cap never trips.
    while (step == FtpReplyReader::Step::kNeedMore && added < 10 * FtpReplyReader::kMaxLines) {
        step = lines.AddLine("220-more");
        ++added;
    }
    EXPECT_EQ(step, FtpReplyReader::Step::kTooLong);
    // added includes the opening line, so kTooLong comes on the first line past kMaxLines.
    EXPECT_EQ(added, FtpReplyReader::kMaxLines + 1);

    // Blank lines count too, so a flood of them cannot keep a reply open either.
    FtpReplyReader blanks;
    step = FtpReplyReader::Step::kNeedMore;
    for (std::size_t i = 0; i <= FtpReplyReader::kMaxLines; ++i) step = blanks.AddLine("   ");
    EXPECT_EQ(step, FtpReplyReader::Step::kTooLong);

    FtpReplyReader bytes;
    bytes.AddLine("220-Welcome");
    // At most 100 lines of 16000 bytes are fed, and a byte limit must refuse the reply within
    // them.
    const std::string line(16000, 'x');
    step = FtpReplyReader::Step::kNeedMore;
    for (int i = 0; i < 100 && step == FtpReplyReader::Step::kNeedMore; ++i) {
        step = bytes.AddLine(line);
    }
    EXPECT_EQ(step, FtpReplyReader::Step::kTooLong);
}

TEST(FtpReplyReaderTest, SizeTextIsReadAsA64BitNumber) {
    // -1 is the expected result for text that is refused.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"4096", 4096},
        {"0", 0},
        {" 4096 \r\n", 4096},
        {"2147483647", 2147483647},
        {"2147483648", 2147483648LL},  // 2 GiB: a 32-bit reading would make this -1
        {"5368709120", 5368709120LL},
        {"file.bin 4096", 4096},  // everything up to the first space goes
        {"+12", 12},
        {"", -1},
        {"abc", -1},
        {"-5", -1},
        {"12a", -1},
        {"Size\r\n4096", -1},
        {"999999999999999999", 999999999999999999LL},
        {"9999999999999999999", -1},  // 19 digits could overflow: refused
    };
    for (const auto& [text, size] : cases) {
        EXPECT_EQ(netclients::SizeFromReplyText(text), size) << '"' << text << '"';
    }
}

}  // namespace
