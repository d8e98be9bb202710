// The data server's request frame reader over bytes: frames cut at any point, lengths refused
// before their bytes are held, and the shared pool of unfinished request bytes.
#include "dataserver/request_frames.h"

#include <gtest/gtest.h>

#include "dataclient/byte_order.h"

namespace server {
namespace {

// The frame is a 4-byte little-endian length followed by the body; for example, "ok" becomes 02 00
// 00 00 'o' 'k'.
std::string Frame(const std::string& body) {
    std::string out;
    rda::AppendInt32LE(out, static_cast<std::int32_t>(body.size()));
    return out + body;
}

// Takes frames until none is complete; bytes of an unfinished frame stay in the reader.
std::vector<std::string> TakeAll(RequestFrameReader& reader) {
    std::vector<std::string> frames;
    while (reader.HasFrame()) frames.push_back(reader.TakeFrame());
    return frames;
}

TEST(RequestFrameReader, FramesCutAtEveryPointComeOutWhole) {
    const std::vector<std::string> bodies = {"first", "", std::string(300, 'z'), "last"};
    std::string stream;
    for (const auto& b : bodies) stream += Frame(b);
    // The cut runs from 0 to the stream's full size inclusive, so it falls before the first byte,
    // after the last, inside every length header and inside every body, including the empty
    // frame's.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        RequestFrameReader reader(1000);
        reader.Feed(std::string_view(stream).substr(0, cut));
        std::vector<std::string> got = TakeAll(reader);
        reader.Feed(std::string_view(stream).substr(cut));
        for (auto& f : TakeAll(reader)) got.push_back(std::move(f));
        EXPECT_EQ(got, bodies) << "cut at " << cut;
        EXPECT_EQ(reader.Error(), "");
        // With every frame taken, the reader holds nothing.
        EXPECT_EQ(reader.Held(), 0u);
    }
}

TEST(RequestFrameReader, ARefusedLengthEndsTheStreamAfterTheFramesBeforeIt) {
    struct Case {
        std::int32_t length;
        std::string error;
    };
    // The first two lengths are refused as invalid sizes, while 1001 passes that check and is
    // refused only by this reader's own limit of 1000.
    const std::vector<Case> cases = {
        {-1, "Invalid block size (-1)!"},
        {104857601, "Invalid block size (104857601)!"},
        {1001, "Frame of 1001 bytes is larger than the limit of 1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto pool = std::make_shared<RequestBufferPool>(1 << 20);
        // An allowance of 0 means every byte this reader holds would have to come from the pool.
        RequestFrameReader reader(1000, pool, 0);
        std::string head;
        rda::AppendInt32LE(head, c.length);
        reader.Feed(Frame("ok") + head + "more bytes");
        EXPECT_EQ(reader.Error(), c.error);
        // The "ok" frame before the refused length is still delivered; the bytes after the bad
        // header are not.
        EXPECT_EQ(TakeAll(reader), std::vector<std::string>{"ok"});
        EXPECT_EQ(reader.Pending(), 0u);
        // After a refusal the stream is ended: a later well-formed frame yields nothing and
        // nothing is taken from the pool.
        reader.Feed(Frame("later"));
        EXPECT_FALSE(reader.HasFrame());
        EXPECT_EQ(pool->InUse(), 0u);
    }
}

TEST(RequestFrameReader, BytesBeyondTheAllowanceComeFromThePoolAndGoBack) {
    auto pool = std::make_shared<RequestBufferPool>(1000);
    {
        // The readers live in an inner block so that, after they are destroyed, the pool can be
        // checked back at zero; "reader" still holds 454 bytes when the block ends.
        RequestFrameReader reader(100000, pool, 100);
        const std::string frame = Frame(std::string(600, 'a'));
        reader.Feed(std::string_view(frame).substr(0, 350));
        EXPECT_EQ(reader.Pending(), 350u);
        // 350 bytes are pending and the first 100 are covered by the allowance, so 250 come from
        // the pool.
        EXPECT_EQ(pool->InUse(), 250u);
        reader.Feed(std::string_view(frame).substr(350));
        // The complete frame is held until it is taken.
        EXPECT_EQ(pool->InUse(), 500u);
        EXPECT_EQ(TakeAll(reader).size(), 1u);
        EXPECT_EQ(pool->InUse(), 0u);

        // A second reader finds the pool partly taken by the first.
        reader.Feed(std::string_view(frame).substr(0, 554));
        // 554 pending bytes minus the 100-byte allowance leaves 454 taken from the pool.
        EXPECT_EQ(pool->InUse(), 454u);
        RequestFrameReader other(100000, pool, 100);
        other.Feed(Frame(std::string(700, 'b')));
        // The pool already has 454 bytes in use, and the 700-byte frame needs at least 600 more
        // beyond its own allowance, which would pass the limit of 1000.
        EXPECT_EQ(other.Error(),
                  "The server holds 454 bytes of unfinished requests, its limit of 1000; this "
                  "connection's request is refused");
        EXPECT_EQ(other.Held(), 0u);
        // The refused reader took nothing from the pool, and the other reader's 454 bytes stay
        // counted.
        EXPECT_EQ(pool->InUse(), 454u);
        // Frames within the allowance are never refused.
        RequestFrameReader small(100000, pool, 100);
        // A 90-byte body fits inside the 100-byte allowance, so the nearly full pool is not
        // consulted.
        small.Feed(Frame(std::string(90, 'c')));
        EXPECT_EQ(small.Error(), "");
        EXPECT_EQ(TakeAll(small).size(), 1u);
        // The peak records the highest use over the whole test and must not have passed the pool
        // limit.
        EXPECT_LE(pool->Peak(), 1000u);
    }
    EXPECT_EQ(pool->InUse(), 0u) << "a reader gives back what it held when it ends";
}

}  // namespace
}  // namespace server
