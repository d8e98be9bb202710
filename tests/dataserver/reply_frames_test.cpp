// Rows replies framed straight into the output must be the very bytes the generic path
// (message, serialise, transforms, length) sends, with the same byte accounting, whatever the
// connection's transforms; and the direct path must really be the one taken where it can be.
#include "dataserver/reply_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dataclient/frame.h"
#include "dataserver/request_handler.h"

namespace server {
namespace {

struct TransformCase {
    const char* name;
    TRdaEncryption encryption = etNoEncryption;
    TRdaCompression compression = acNoCompression;
    bool cookie = false;
    bool count_event = false;
    bool packet_hook = false;
    bool direct;  // whether the rows reply is expected to bypass the generic path
};

const std::vector<TransformCase> kTransformCases = {
    {"none", etNoEncryption, acNoCompression, false, false, false, true},
    {"+4 cipher", etRdaEncrypt, acNoCompression, false, false, false, true},
    {"AES mode (no transform)", etAESEncrypt, acNoCompression, false, false, false, true},
    {"cookie record", etNoEncryption, acNoCompression, true, false, false, true},
    {"cookie record and +4 cipher", etRdaEncrypt, acNoCompression, true, false, false, true},
    {"zlib", etNoEncryption, acRdaZLib, false, false, false, false},
    {"zlib, cookie and +4 cipher", etRdaEncrypt, acRdaZLib, true, false, false, false},
    {"DES", etDESEncrypt, acNoCompression, false, false, false, false},
    {"byte-count event", etRdaEncrypt, acNoCompression, false, true, false, false},
    {"packet hook", etNoEncryption, acNoCompression, false, false, true, false},
};

TRdaTransforms MakeTransforms(const TransformCase& c, std::vector<std::int64_t>& counted) {
    TRdaTransforms t;
    // The outgoing key is set in every case, even with encryption off, so both transform objects
    // start from the same key state whichever cipher the case picks.
    t.SetEncryptKeyOut("pass1234");
    t.SetEncryption(c.encryption);
    t.SetCompression(c.compression);
    t.AddCookie = c.cookie;
    // The cookie id is nonzero only when a cookie record is added, so the cookie bytes appear in a
    // frame only for the cookie cases.
    t.CookieId = c.cookie ? 0x01020304 : 0;
    t.BytesOut = 1000;  // running totals carry on from earlier frames
    if (c.count_event) {
        // The lambda captures the caller's vector by reference, so that vector must outlive the
        // returned transforms; each side gets its own vector so their reported amounts can be
        // compared.
        t.OnBytesOutEvent = [&counted](const std::string&, std::int64_t amount, std::int64_t) {
            counted.push_back(amount);
        };
    }
    if (c.packet_hook) {
        // Only the outgoing direction (packup true) is changed, by prefixing "PK", so the frame
        // bytes differ from a plain frame whenever this hook is set.
        t.OnStatelessPacketEvent = [](std::string& data, bool packup) {
            if (packup) data.insert(0, "PK");
        };
    }
    return t;
}

// Every byte value, the rows text's markers among them, over more than one cipher block.
std::string AllByteValues(std::size_t size) {
    std::string text(size, '\0');
    // Because 7 is odd, any 256 consecutive indices give all 256 byte values: i = 0 gives 3, i = 1
    // gives 10, i = 36 gives 255 and i = 37 gives 6.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return text;
}

TEST(ReplyFrames, RowsRepliesHaveTheGenericBytesUnderEveryTransform) {
    struct RowsCase {
        std::int32_t packet_code;
        std::string rows_text;
        bool compressed;
    };
    // The cases cover a normal row, empty text, a 70000-byte text with a positive code, negative
    // codes with and without the compressed flag, and the smallest int32 code, so every width of
    // the packet-code field is encoded.
    const std::vector<RowsCase> rows_cases = {
        {0,
         "1\x02"
         "abc\x02\x04",
         false},
        {0, "", false},
        {7, AllByteValues(70000), false},
        {-1, AllByteValues(513), true},
        {-2, "x\x02\x04", false},
        {std::numeric_limits<std::int32_t>::min(), "y\x02\x04", true},
    };
    for (const TransformCase& t : kTransformCases) {
        for (const RowsCase& r : rows_cases) {
            SCOPED_TRACE(std::string(t.name) + ", packet code " + std::to_string(r.packet_code) +
                         ", " + std::to_string(r.rows_text.size()) + " bytes");
            std::vector<std::int64_t> counted_direct;
            std::vector<std::int64_t> counted_generic;
            // Encoding changes the transforms' running state (BytesOut and the event), so each
            // path needs its own object built from the same case.
            TRdaTransforms direct = MakeTransforms(t, counted_direct);
            TRdaTransforms generic = MakeTransforms(t, counted_generic);
            // The path chosen must match the table: direct only where the case's direct field is
            // true.
            EXPECT_EQ(FramesRowsDirectly(direct), t.direct);

            // Each call builds a new set of parts from the same text, so the generic and direct
            // replies start from identical inputs with object id 42.
            auto parts = [&r] {
                return RowsReplyParts{42, r.packet_code, GrowingBuffer(r.rows_text), r.compressed};
            };
            TRdaStringLine line = ServerReply::Rows(parts()).TakeLine();
            // The expected bytes come from the generic path: message, serialise, transforms,
            // length.
            const std::string expected = rda::ServerEncodeMessage(line, generic);

            // Appended after a frame already waiting in the output, as a select's rows reply
            // follows its field definitions.
            const std::string earlier(
                "\x03\0\0\0"
                "abc",
                7);
            std::string out = earlier;
            // The returned value is the offset where the new frame begins; here it must equal 7,
            // the size of the frame already waiting.
            const std::size_t start = AppendReplyFrame(ServerReply::Rows(parts()), direct, out);
            EXPECT_EQ(start, earlier.size());
            EXPECT_EQ(out.substr(0, earlier.size()), earlier);
            // Comparing with == inside EXPECT_TRUE keeps a failure from printing frames of up to
            // 70000 bytes.
            EXPECT_TRUE(out.substr(earlier.size()) == expected);
            // Both the running byte total (which starts at 1000) and each amount passed to the
            // byte-count event must be the same on both paths.
            EXPECT_EQ(direct.BytesOut, generic.BytesOut);
            EXPECT_EQ(counted_direct, counted_generic);
        }
    }
}

TEST(ReplyFrames, OtherRepliesTakeTheGenericPath) {
    // Both sides push into the same vector; its contents are not checked here.
    std::vector<std::int64_t> unused;
    for (const TransformCase& t : kTransformCases) {
        SCOPED_TRACE(t.name);
        TRdaTransforms direct = MakeTransforms(t, unused);
        TRdaTransforms generic = MakeTransforms(t, unused);
        // A fresh ping line is built for each side, so the expected message and the appended frame
        // start from equal lines.
        auto ping = [] {
            TRdaStringLine line;
            line.SetToken(rda::token::kCodedMessage);
            line.SetObjectId(9);
            line.AddInteger(rda::coded::kPing);
            line.AddText("ping");
            return line;
        };
        TRdaStringLine expected_line = ping();
        const std::string expected = rda::ServerEncodeMessage(expected_line, generic);
        std::string out;
        // A coded message is not a rows reply, so under every transform case, direct ones
        // included, its bytes and byte count must match the generic path.
        AppendReplyFrame(ping(), direct, out);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(direct.BytesOut, generic.BytesOut);
    }
}

TEST(ReplyFrames, ARowsReplyAsAMessageReadsBackItsParts) {
    TRdaStringLine line =
        ServerReply::Rows(
            RowsReplyParts{5, -2, GrowingBuffer(std::string_view("a\x02\x04", 3)), true})
            .TakeLine();
    // Serialising and parsing back shows the field order of a rows reply: object id, packet code,
    // rows text, then the compressed flag as the integer 1.
    TRdaStringLine read = TRdaStringLine::Parse(line.Serialize());
    EXPECT_EQ(read.Token(), rda::token::kRows);
    EXPECT_EQ(read.ObjectId(), 5);
    EXPECT_EQ(read.ReadInteger(), -2);
    EXPECT_EQ(read.ReadText(), std::string("a\x02\x04", 3));
    EXPECT_EQ(read.ReadInteger(), 1);
}

}  // namespace
}  // namespace server
