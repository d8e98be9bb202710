#include "dataclient/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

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

    // The output size is not in the stream. The first guess is the result string itself;
    // when it overflows, further output goes to chunks of doubling size that are appended
    // once at the end, so no byte is copied more than once.
    std::string out(stream.size() < 1024 ? 4096 : stream.size() * 4, '\0');
    std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> more;  // (chunk, bytes used)
    char* chunk = out.data();
    std::size_t chunkSize = out.size();
    std::size_t chunkUsed = 0;
    for (;;) {
        const std::size_t room = chunkSize - chunkUsed;
        zs.next_out = reinterpret_cast<Bytef*>(chunk + chunkUsed);
        zs.avail_out =
            static_cast<uInt>(std::min<std::size_t>(room, std::numeric_limits<uInt>::max()));
        const uInt before = zs.avail_out;
        // Z_FINISH lets zlib skip copying the output into its window when the stream ends
        // within this call; a full output buffer then reports Z_BUF_ERROR and we go on.
        rc = inflate(&zs, Z_FINISH);
        chunkUsed += before - zs.avail_out;
        if (more.empty()) {
            if (rc == Z_STREAM_END) out.resize(chunkUsed);
        } else {
            more.back().second = chunkUsed;
        }
        if (rc == Z_STREAM_END) break;
        // A preset dictionary is never agreed on, so a stream asking for one cannot be read.
        const bool outputFull = chunkUsed == chunkSize;
        if (rc == Z_NEED_DICT || (rc < 0 && !(rc == Z_BUF_ERROR && outputFull))) {
            inflateEnd(&zs);
            Fail(kPrefix, rc);
        }
        // Output full: take a new chunk. Otherwise the input ran out before the end of the
        // stream, and zlib said so with Z_BUF_ERROR above.
        if (outputFull) {
            chunkSize *= 2;
            more.emplace_back(std::unique_ptr<char[]>(new char[chunkSize]), 0);
            chunk = more.back().first.get();
            chunkUsed = 0;
        }
    }
    const std::size_t total = zs.total_out;
    inflateEnd(&zs);
    if (!more.empty()) {
        out.reserve(total);
        for (const auto& [bytes, used] : more) out.append(bytes.get(), used);
    }
    return out;
}

}  // namespace rda
