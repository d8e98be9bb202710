/*
 * Checks the protocol's zlib codec against zlib itself. Compression must equal, byte for byte, a
 * stream that zlib builds directly with level 1, a 15-bit window and memory level 8. Decompression
 * must round-trip bodies of any size, stop at the end of the stream, and turn each zlib failure
 * into an Exception whose message carries zlib's text for the code. RawDeflate builds the
 * reference stream, RandomBytes gives seeded input that barely compresses, and DecompressError
 * turns a throw into a string the tests can compare.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "dataclient/zlib_codec.h"
#include "platform/exception.h"

namespace {

// The stream as zlib itself produces it with the protocol's parameters.
std::string RawDeflate(const std::string& in) {
    z_stream zs{};
    // Window bits 15 (not 31) give the zlib wrapper rather than gzip. Any difference from the
    // codec's settings would change the header or the blocks, and the byte comparison would fail.
    EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound after init gives the worst case for the whole input, so one deflate call with
    // Z_FINISH always fits and can end with Z_STREAM_END.
    std::string out(deflateBound(&zs, in.size()), '\0');
    // next_in is declared non-const unless ZLIB_CONST is set; deflate only reads through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // total_out counts every byte written since init, so the string keeps exactly the stream and
    // drops the unused part of the bound.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A fixed seed gives the same bytes on every run, so a failure can be reproduced. Only the low 8
// bits of each 32-bit draw survive the cast.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// The sentinel turns a missing throw into a visible mismatch instead of a pass. Exceptions of
// other types are not caught and fail the test.
std::string DecompressError(const std::string& stream) {
    try {
        rda::ZLibDecompress(stream);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<nothing thrown>";
}

TEST(ZLib, CompressesExactlyAsZlibWithTheProtocolParameters) {
    // The bodies cover empty input (header, an empty final block and the checksum), one byte, long
    // repeats, SQL text, and 70,000 random bytes, which is more than the 65,535 bytes one stored
    // block can hold.
    for (const std::string& body :
         {std::string(), std::string("x"), std::string(5000, 'a'),
          std::string("SELECT COMPANY, VERSION FROM QVVYNVERSION"), RandomBytes(70000, 1)}) {
        const std::string stream = rda::ZLibCompress(body);
        EXPECT_EQ(stream, RawDeflate(body)) << body.size();
        // Every zlib stream begins with two header bytes, even for the empty body.
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78);  // deflate, 32 KiB window
        // 0x7801 is 30721 = 31 × 991, which is the multiple of 31 that zlib's header check
        // requires.
        EXPECT_EQ(static_cast<unsigned char>(stream[1]), 0x01);  // fastest level
    }
}

TEST(ZLib, RoundTripsSmallRandomAndHighlyCompressibleBodies) {
    // 8 MiB of zeros inflates to far more than any first guess of the output size.
    for (const std::string& body : {std::string("x"), RandomBytes(1 << 20, 2),
                                    std::string(8 << 20, '\0'), std::string("\0\xff\0", 3)}) {
        EXPECT_EQ(rda::ZLibDecompress(rda::ZLibCompress(body)), body) << body.size();
    }
    // Empty input is not an error and yields an empty body, whereas half a stream raises (see
    // below).
    EXPECT_EQ(rda::ZLibDecompress(""), "");
    // Bytes after the end of the stream are not part of it.
    EXPECT_EQ(rda::ZLibDecompress(rda::ZLibCompress("abc") + "trailing"), "abc");
}

TEST(ZLib, DamagedStreamsRaiseZlibTexts) {
    const std::string good = rda::ZLibCompress(RandomBytes(1000, 3));
    std::string badHeader = good;
    // 0x7802 is 30722, which is not a multiple of 31, so inflate rejects the stream at its first
    // two bytes.
    badHeader[1] = 0x02;  // header check fails
    std::string badChecksum = good;
    // The last byte lies in the Adler-32 trailer, so the body inflates but the checksum comparison
    // fails with Z_DATA_ERROR.
    badChecksum.back() ^= 0x55;
    EXPECT_EQ(DecompressError(badHeader), "Decompression error: data error");
    EXPECT_EQ(DecompressError(badChecksum), "Decompression error: data error");
    EXPECT_EQ(DecompressError("not a zlib stream"), "Decompression error: data error");
    // The input runs out before the end of the stream and no progress is possible. zlib reports
    // Z_BUF_ERROR, and the codec raises rather than return a partial body.
    EXPECT_EQ(DecompressError(good.substr(0, good.size() / 2)),
              "Decompression error: buffer error");

    // A stream that asks for a preset dictionary cannot be read.
    z_stream zs{};
    // deflateInit uses the zlib wrapper, so once a dictionary is set the header marks that a
    // dictionary is needed.
    ASSERT_EQ(deflateInit(&zs, 1), Z_OK);
    const char dict[] = "dictionary";
    // sizeof counts the terminating NUL, so 11 bytes go into the dictionary.
    ASSERT_EQ(deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict), sizeof dict), Z_OK);
    // 256 bytes is more than enough for 21 input bytes, so one deflate call finishes the stream.
    std::string in = "dictionary dictionary", out(256, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // inflate stops after the header with Z_NEED_DICT, and the codec reports this as an error
    // instead of supplying a dictionary.
    EXPECT_EQ(DecompressError(out), "Decompression error: need dictionary");
}

// EXPECT_STREQ compares C strings, so each zlib code other than Z_OK must map to exactly this
// text.
TEST(ZLib, ErrorTextsForEveryCode) {
    EXPECT_STREQ(rda::ZLibErrorText(Z_NEED_DICT), "need dictionary");
    EXPECT_STREQ(rda::ZLibErrorText(Z_STREAM_END), "stream end");
    EXPECT_STREQ(rda::ZLibErrorText(Z_ERRNO), "file error");
    EXPECT_STREQ(rda::ZLibErrorText(Z_STREAM_ERROR), "stream error");
    EXPECT_STREQ(rda::ZLibErrorText(Z_DATA_ERROR), "data error");
    EXPECT_STREQ(rda::ZLibErrorText(Z_MEM_ERROR), "insufficient memory");
    EXPECT_STREQ(rda::ZLibErrorText(Z_BUF_ERROR), "buffer error");
    EXPECT_STREQ(rda::ZLibErrorText(Z_VERSION_ERROR), "incompatible version");
}

}  // namespace
