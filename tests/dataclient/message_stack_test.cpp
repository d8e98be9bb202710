/*
 * Tests TRdaMessageStack, which splits a byte stream into messages, each framed by a 4-byte
 * little-endian length. Bytes go in through Append or AppendAndTake, in pieces of any size.
 * Complete messages then come out in order through TakeMessage or AppendAndTake. Lengths below
 * zero or above kMaxBlockSize throw "Invalid block size (n)!". Frames read before the bad length
 * are kept and the rest of the buffer is dropped. With SetRepliesCarryHttpHead(true), an HTTP head
 * that ends in "Content:\r\n\r\n" is skipped before each frame.
 */
#include "dataclient/message_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"

namespace {

// Casting to unsigned first makes a negative length come out as its two's-complement bytes, lowest
// byte first. For example, -1 gives four 0xFF bytes.
std::string Le32(std::int32_t n) {
    const auto v = static_cast<std::uint32_t>(n);
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// Builds one wire frame: the body's byte count as a 4-byte prefix, then the body.
std::string Frame(const std::string& body) {
    return Le32(static_cast<std::int32_t>(body.size())) + body;
}

// Returns the exception's message so a test can compare it as text. The sentinel string marks an
// Append that did not throw.
std::string ThrownText(TRdaMessageStack& stack, const std::string& bytes) {
    try {
        stack.Append(bytes);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<nothing thrown>";
}

using Messages = std::vector<std::string>;

TEST(MessageStack, TwoFramesInOneAppendComeOutInOrder) {
    TRdaMessageStack stack;
    // The second body holds a NUL byte. It must survive whole, because frames are cut by their
    // length prefix and not by terminators.
    EXPECT_EQ(stack.AppendAndTake(Frame("first reply") + Frame(std::string("sec\0nd", 6))),
              (Messages{"first reply", std::string("sec\0nd", 6)}));
    EXPECT_EQ(stack.Buffered(), 0u);
}

TEST(MessageStack, AFrameSplitAtEveryPossiblePointComesOutOnce) {
    const std::string body(300, 'x');
    const std::string stream = Frame(body) + Frame("tail");
    // The stream is 312 bytes (4+300+4+4). Stepping the cuts by 7 and 13 makes up to three pieces,
    // some of them empty. The cuts fall inside prefixes, bodies and frame boundaries.
    for (std::size_t cut1 = 0; cut1 <= stream.size(); cut1 += 7) {
        for (std::size_t cut2 = cut1; cut2 <= stream.size(); cut2 += 13) {
            TRdaMessageStack stack;
            Messages got;
            for (auto piece :
                 {stream.substr(0, cut1), stream.substr(cut1, cut2 - cut1), stream.substr(cut2)}) {
                for (auto& m : stack.AppendAndTake(piece)) got.push_back(m);
            }
            ASSERT_EQ(got, (Messages{body, "tail"})) << cut1 << "," << cut2;
        }
    }
    // Byte by byte: nothing before the last byte of the frame.
    TRdaMessageStack stack;
    const std::string one = Frame("abcdef");
    // Frame("abcdef") is 10 bytes. The first 9 arrive one at a time and must not yet make a
    // message.
    for (std::size_t i = 0; i + 1 < one.size(); ++i) {
        stack.Append(one.substr(i, 1));
        ASSERT_FALSE(stack.HasMessage()) << i;
    }
    stack.Append(one.substr(one.size() - 1));
    EXPECT_EQ(stack.Count(), 1u);
    EXPECT_EQ(stack.TakeMessage(), "abcdef");
}

TEST(MessageStack, ZeroLengthFrameYieldsAnEmptyMessageBetweenOthers) {
    TRdaMessageStack stack;
    EXPECT_EQ(stack.AppendAndTake(Frame("a") + Frame("") + Frame("b")), (Messages{"a", "", "b"}));
}

TEST(MessageStack, BlockSizeLimits) {
    {
        TRdaMessageStack stack;
        // One more than the 100 MiB (104857600) that the next block accepts. The trailing "x"
        // shows that the throw does not wait for the body.
        EXPECT_EQ(ThrownText(stack, Le32(104857601) + "x"), "Invalid block size (104857601)!");
    }
    {
        TRdaMessageStack stack;
        EXPECT_EQ(ThrownText(stack, Le32(-1) + "x"), "Invalid block size (-1)!");
    }
    {
        TRdaMessageStack stack;
        EXPECT_EQ(ThrownText(stack, Le32(INT32_MIN) + "x"), "Invalid block size (-2147483648)!");
    }
    // Exactly 100 MiB is a frame like any other; fed in 1 MiB reads it comes out once.
    TRdaMessageStack stack;
    const std::int32_t size = TRdaMessageStack::kMaxBlockSize;
    stack.Append(Le32(size));
    std::string piece(1 << 20, '\0');
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(stack.HasMessage());
        piece[0] = static_cast<char>(i);
        stack.Append(piece);
        // Growth while a large frame fills must stay in whole allocation steps.
        ASSERT_EQ(stack.Capacity() % TRdaMessageStack::kAllocationStep, 0u);
    }
    ASSERT_EQ(stack.Count(), 1u);
    const std::string m = stack.TakeMessage();
    ASSERT_EQ(m.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(m[0], 0);
    // Offset 99 << 20 is the first byte of the 100th 1 MiB piece, which the loop set to 99. It
    // shows that the pieces were joined in order.
    EXPECT_EQ(m[99u << 20], 99);
    EXPECT_EQ(stack.Buffered(), 0u);
}

TEST(MessageStack, DamagedLengthKeepsEarlierFramesAndDropsTheRest) {
    TRdaMessageStack stack;
    // "good" is framed before the bad length. It stays available, while the -5 prefix and
    // "garbage" are dropped, so the next frame parses from a clean buffer.
    EXPECT_EQ(ThrownText(stack, Frame("good") + Le32(-5) + "garbage"), "Invalid block size (-5)!");
    ASSERT_EQ(stack.Count(), 1u);
    EXPECT_EQ(stack.TakeMessage(), "good");
    EXPECT_EQ(stack.Buffered(), 0u);
    EXPECT_EQ(stack.AppendAndTake(Frame("next")), (Messages{"next"}));
}

TEST(MessageStack, CapacityGrowsInWholeAllocationSteps) {
    TRdaMessageStack stack;
    stack.Append(Le32(50000));
    for (std::size_t n : {1u, 4091u, 1u, 9000u, 30000u}) {
        stack.Append(std::string(n, 'z'));
        EXPECT_GE(stack.Capacity(), stack.Buffered());
        EXPECT_EQ(stack.Capacity() % 4096, 0u);
    }
    // 4 + 43093 = 43097 bytes buffered. This is still short of the 50004 the frame needs, so
    // nothing is taken out.
    EXPECT_EQ(stack.Buffered(), 4u + 1 + 4091 + 1 + 9000 + 30000);
}

TEST(MessageStack, ClearDropsAPartialFrameOfTheOldConnection) {
    TRdaMessageStack stack;
    const std::string cutOff = Frame("never finished");
    // The first 9 bytes are the length prefix and 5 body bytes. Clear must discard them, or the
    // next frame would be read as the rest of this one.
    stack.Append(cutOff.substr(0, 9));
    stack.Clear();
    EXPECT_EQ(stack.Buffered(), 0u);
    EXPECT_EQ(stack.AppendAndTake(Frame("fresh")), (Messages{"fresh"}));
}

TEST(MessageStack, WebServerModeStripsTheHttpHead) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content:\r\n\r\n";
    const std::string reply = head + Frame("body one");
    // Cuts fall at every byte, including inside the status line and the "Content:\r\n\r\n" marker.
    // The head must be skipped however it is split.
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        TRdaMessageStack stack;
        stack.SetRepliesCarryHttpHead(true);
        Messages got = stack.AppendAndTake(reply.substr(0, cut));
        for (auto& m : stack.AppendAndTake(reply.substr(cut))) got.push_back(m);
        ASSERT_EQ(got, (Messages{"body one"})) << "cut at " << cut;
    }
    // Case-insensitive "HTTP/", two responses back to back, and a bare frame after them.
    TRdaMessageStack stack;
    stack.SetRepliesCarryHttpHead(true);
    // The lowercase "http/" head, a second head after a frame, and a final frame with no head all
    // parse in one call.
    EXPECT_EQ(stack.AppendAndTake("http/1.0 200 OK\r\nContent:\r\n\r\n" + Frame("a") + reply +
                                  Frame("bare")),
              (Messages{"a", "body one", "bare"}));
}

TEST(MessageStack, HttpHeadWithoutMarkerOrOutsideWebServerModeIsADamagedLength) {
    // "HTTP" read as a little-endian length.
    const std::string expected = "Invalid block size (1347703880)!";
    {
        TRdaMessageStack stack;
        stack.SetRepliesCarryHttpHead(true);
        // This head lacks the "Content:" marker, so its first four bytes are read as a length.
        EXPECT_EQ(ThrownText(stack, "HTTP/1.1 500 Error\r\n\r\nxxxx"), expected);
    }
    {
        TRdaMessageStack stack;
        // A valid head is still read as a length when the mode is off.
        EXPECT_EQ(ThrownText(stack, "HTTP/1.1 200 OK\r\nContent:\r\n\r\n" + Frame("a")), expected);
    }
}

}  // namespace
