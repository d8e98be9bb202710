#include "dataclient/zlib_codec.h"

#include <zlib.h>

#include <limits>

#include "platform/exception.h"

namespace rda {

namespace {

constexpr int kLevel = 1;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

[[noreturn]] void Fail(const char* prefix, int code) {
    throw Exception(std::string(prefix) + ZLibErrorText(code));
}

}  // namespace

const char* ZLibErrorText(int code) {
    // Our own table rather than zError(): the texts are user-visible and must not change
    // with the zlib build.
    switch (code) {
        case Z_NEED_DICT:
            return "need dictionary";
        case Z_STREAM_END:
            return "stream end";
        case Z_OK:
            return "";
        case Z_ERRNO:
            return "file error";
        case Z_STREAM_ERROR:
            return "stream error";
        case Z_DATA_ERROR:
            return "data error";
        case Z_MEM_ERROR:
            return "insufficient memory";
        case Z_BUF_ERROR:
            return "buffer error";
        case Z_VERSION_ERROR:
            return "incompatible version";
        default:
            return "";
    }
}

std::string ZLibCompress(std::string_view body) {
    static constexpr const char* kPrefix = "Compression error: ";
    if (body.size() > std::numeric_limits<uInt>::max()) Fail(kPrefix, Z_BUF_ERROR);
    z_stream zs{};
    int rc = deflateInit2(&zs, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) Fail(kPrefix, rc);
    std::string out(deflateBound(&zs, static_cast<uLong>(body.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    zs.avail_in = static_cast<uInt>(body.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // deflateBound guarantees room for the whole stream, so one finishing call completes it.
    rc = deflate(&zs, Z_FINISH);
    const uLong produced = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) Fail(kPrefix, rc < 0 ? rc : Z_BUF_ERROR);
    out.resize(produced);
    return out;
}

std::string ZLibDecompress(std::string_view stream) {
    static constexpr const char* kPrefix = "Decompression error: ";
    if (stream.empty()) return {};
    if (stream.size() > std::numeric_limits<uInt>::max()) Fail(kPrefix, Z_BUF_ERROR);
    z_stream zs{};
    int rc = inflateInit2(&zs, kWindowBits);
    if (rc != Z_OK) Fail(kPrefix, rc);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    std::size_t capacity = stream.size() < 1024 ? 4096 : stream.size() * 4;
    for (;;) {
        out.resize(capacity);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        const std::size_t room = capacity - zs.total_out;
        zs.avail_out = static_cast<uInt>(
            room > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max() : room);
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // A preset dictionary is never agreed on, so a stream asking for one cannot be read.
        if (rc == Z_NEED_DICT || rc < 0) {
            inflateEnd(&zs);
            Fail(kPrefix, rc);
        }
        // Z_OK: either output is full (grow it) or input ran out; in the latter case the
        // next call reports Z_BUF_ERROR, which ends a truncated stream.
        if (zs.avail_out == 0) capacity *= 2;
    }
    const uLong produced = zs.total_out;
    inflateEnd(&zs);
    out.resize(produced);
    return out;
}

}  // namespace rda
