// A frame body of arbitrary bytes, taken by the rows reply stream in arbitrary pieces whenever
// its head says it may be: the dataset must receive exactly the rows text that reading the
// whole message gives, and the stream must end the way the whole-message path ends (the same
// error text, the rows taken back when the whole path would never have handed them over).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "dataclient/rows_reply_stream.h"
#include "dataclient/string_line.h"
#include "dataclient/zlib_codec.h"
#include "platform/exception.h"

namespace {

struct Recorder : IRdaRowsReceiver {
    std::string* text;
    int* finished;
    int* abandoned;
    void Feed(std::string_view piece) override { text->append(piece); }
    void Finish() override { ++*finished; }
    void Abandon() override { ++*abandoned; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned pieceSeed = data[0];
    const bool readsFlag = (data[1] & 1) != 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    TRdaRowsReplyStream::Head head;
    const auto verdict = TRdaRowsReplyStream::Inspect(body, body.size(), readsFlag, head);
    if (verdict == TRdaRowsReplyStream::Verdict::kNeedMore) std::abort();  // all of it was shown
    // A prefix may only ask for more or agree with the whole body.
    for (std::size_t cut : {std::size_t{0}, std::size_t{49}, std::size_t{50}, body.size() / 2}) {
        if (cut > body.size()) continue;
        TRdaRowsReplyStream::Head partial;
        const auto early =
            TRdaRowsReplyStream::Inspect(body.substr(0, cut), body.size(), readsFlag, partial);
        if (early != TRdaRowsReplyStream::Verdict::kNeedMore && early != verdict) std::abort();
    }
    if (verdict != TRdaRowsReplyStream::Verdict::kYes) return 0;
    if (head.rowsBegin > head.rowsEnd || head.rowsEnd > body.size()) std::abort();

    // The whole-message path.
    TRdaStringLine message;
    message.Read(body);
    const std::int32_t code = message.ReadInteger();  // Inspect said it is a number
    const std::string wholeText = message.ReadText();
    std::string wholeError;
    std::int32_t flag = 0;
    try {
        if (readsFlag) flag = message.ReadInteger();
        if (flag != 0) rda::ZLibDecompress(wholeText);
    } catch (const std::exception& e) {
        wholeError = e.what();
    }
    if (code != head.packetCode ||
        wholeText != body.substr(head.rowsBegin, head.rowsEnd - head.rowsBegin)) {
        std::abort();
    }

    // The same body in pieces.
    std::string streamed;
    int finished = 0;
    int abandoned = 0;
    auto receiver = std::make_unique<Recorder>();
    receiver->text = &streamed;
    receiver->finished = &finished;
    receiver->abandoned = &abandoned;
    TRdaRowsReplyStream stream(head, body.size(), readsFlag, std::move(receiver));
    std::string_view rest = body;
    unsigned step = pieceSeed | 1;
    while (!rest.empty()) {
        const std::size_t n = std::min<std::size_t>(rest.size(), 1 + step % 97);
        if (stream.Feed(rest.substr(0, n)) != n) std::abort();
        rest.remove_prefix(n);
        step = step * 1103515245u + 12345u;
    }
    if (!stream.Complete() || stream.Feed("extra") != 0) std::abort();
    std::string streamError;
    try {
        stream.Finish(true);
    } catch (const std::exception& e) {
        streamError = e.what();
    }
    if (streamed != wholeText || streamError != wholeError) std::abort();
    // Rows the whole path would never have delivered are taken back; otherwise they stand.
    if (wholeError.empty() ? (finished != 1 || abandoned != 0)
                           : (finished != 0 || abandoned != 1)) {
        std::abort();
    }
    return 0;
}
