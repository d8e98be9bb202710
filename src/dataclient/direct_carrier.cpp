#include "dataclient/direct_carrier.h"

#include <algorithm>
#include <string_view>

#include "dataclient/receive_progress.h"
#include "platform/async_socket.h"

void TRdaDirectCarrier::Readable() {
    // Bounded pieces, each handed on at once: a large reply never piles up here. A reply handed
    // on may switch progress on (a program update announced), so each turn looks again.
    for (;;) {
        if (host_.WantsReadProgress()) {
            std::string bytes = ReadWithProgress();
            if (!bytes.empty()) host_.HandUp(bytes);
            return;
        }
        std::string bytes = ReadAvailable();
        if (bytes.empty()) break;
        const std::size_t size = bytes.size();
        host_.HandUp(bytes);
        // The piece's buffer serves the next read: a large reply arrives without a fresh
        // allocation (and fresh pages) per piece. A read from inside HandUp (a nested wait)
        // found the spare taken and used a buffer of its own.
        if (bytes.capacity() > spare_.capacity()) spare_ = std::move(bytes);
        if (size < kReadPieceLimit) break;
    }
}

std::string TRdaDirectCarrier::ReadAvailable() {
    // Small first, so that the usual short reply costs no large buffer; doubling after each
    // full receive up to the piece limit.
    std::string result = std::move(spare_);
    spare_ = std::string();
    result.clear();
    std::size_t used = 0;
    std::size_t room = 16 * 1024;
    while (used < kReadPieceLimit) {
        if (result.size() == used) result.resize(std::min(kReadPieceLimit, used + room));
        const long n = Receive(result.data() + used, result.size() - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
        if (used == result.size()) room *= 2;
    }
    result.resize(used);
    return result;
}

std::string TRdaDirectCarrier::ReadWithProgress() {
    std::string result;
    char piece[4096];
    std::int64_t readInEvent = 0;
    TRdaReceiveProgress& progress = host_.ReceiveProgress();
    // The frame under way may have begun before this read (in the read that brought the frame
    // before it, or before progress was switched on): it is counted on from what the assembler
    // holds, not taken for a frame that starts here.
    if (const auto frameStart = host_.PartialFrame()) progress.Continue(*frameStart);
    for (;;) {
        const long n = Receive(piece, sizeof piece);
        if (n <= 0) break;
        const std::string_view bytes(piece, static_cast<std::size_t>(n));
        if (auto figures = progress.Piece(bytes, readInEvent)) {
            host_.ReportProgress(figures->first, figures->second);
        }
        result.append(bytes);
        readInEvent += n;
    }
    progress.EventDone(readInEvent);
    return result;
}

long TRdaDirectCarrier::Receive(char* buffer, std::size_t size) {
    return host_.Connection().Receive(buffer, size);
}
