// What OnReadProgress is told while a frame arrives over several read events.
#include "dataclient/receive_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReceiveProgress, TheFirstPieceAnnouncesTheFrameFromItsLittleEndianLength) {
    TRdaReceiveProgress progress;
    // 0x00000102 = 258 as little-endian bytes; read in the host's order on a big-endian machine
    // it would be 0x02010000.
    const std::string head = std::string("\x02\x01\x00\x00", 4) + std::string(96, 'x');
    EXPECT_FALSE(progress.Piece(head, 0).has_value());
    auto second = progress.Piece(std::string(100, 'y'), 100);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, TRdaReceiveProgress::Figures(262, 200));
    progress.EventDone(200);
    // The next event counts on from what the earlier ones read.
    auto later = progress.Piece(std::string(62, 'z'), 0);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(*later, TRdaReceiveProgress::Figures(262, 262));
    progress.EventDone(62);

    // A new frame starts over; a first piece too short for a length field is just counted.
    progress.Restart();
    auto shortPiece = progress.Piece("ab", 0);
    ASSERT_TRUE(shortPiece.has_value());
    EXPECT_EQ(shortPiece->second, 2);
    EXPECT_FALSE(progress.Piece(std::string("\xFF\xFF\xFF\x7F", 4), 2).has_value());
    auto big = progress.Piece("c", 6);
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->first, std::int64_t{0x7FFFFFFF} + 4);
}

TEST(ReceiveProgress, AFrameTheAssemblerHasBegunIsContinuedNotReadAsANewOne) {
    TRdaReceiveProgress progress;
    std::vector<std::int64_t> announced;
    progress.OnExpected = [&](std::int64_t expected) { announced.push_back(expected); };
    const std::string frame = std::string("\x02\x01\x00\x00", 4) + std::string(258, 'x');

    // The announcement and these 10 bytes came in one read, before progress was on.
    progress.Continue(std::string_view(frame).substr(0, 10));
    EXPECT_EQ(announced, std::vector<std::int64_t>{262});
    EXPECT_EQ(progress.Piece(frame.substr(10, 100), 0), TRdaReceiveProgress::Figures(262, 110));
    progress.EventDone(100);
    // Said once per frame.
    progress.Continue(std::string_view(frame).substr(0, 110));
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(progress.Piece(frame.substr(110, 52), 0), TRdaReceiveProgress::Figures(262, 162));

    // Half a length field buffered: the next piece completes it.
    announced.clear();
    progress.Continue(std::string_view(frame).substr(0, 2));
    EXPECT_TRUE(announced.empty());
    EXPECT_FALSE(progress.Piece(frame.substr(2, 10), 0).has_value());
    EXPECT_EQ(announced, std::vector<std::int64_t>{262});
    EXPECT_EQ(progress.Piece(frame.substr(12, 5), 10), TRdaReceiveProgress::Figures(262, 17));

    // Nothing buffered: the next piece starts a frame.
    progress.Continue({});
    EXPECT_FALSE(progress.Piece(std::string("\x10\x00\x00\x00zz", 6), 0).has_value());
    EXPECT_EQ(announced.back(), 20);
}

}  // namespace
