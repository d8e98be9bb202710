#pragma once
// The wire string of a param list, as bytes in and bytes out (no I/O).
//
// One chunk per item: a 32-bit signed little-endian length L, then L bytes of item text, six
// fields with the byte 0x06 between them: name, data type, direction, null flag ("1"/"0"),
// image length N (all decimal text) and the N bytes of the value image as they are.
#include <cstddef>
#include <string>
#include <string_view>

class TRdaParamList;

// The writer's buffer: it starts at 256 bytes and, when a chunk does not fit, grows by a step
// that starts at 512 bytes and doubles on each growth up to 32768, where it stays.
struct ParamWireBufferGrowth {
    static constexpr std::size_t kInitial = 256;
    static constexpr std::size_t kFirstStep = 512;
    static constexpr std::size_t kMaxStep = 32768;
    std::size_t capacity = kInitial;
    std::size_t step = kFirstStep;
    // Grows (as many steps as it takes) until needed bytes fit; returns whether it grew.
    bool GrowFor(std::size_t needed) {
        bool grew = false;
        while (needed > capacity) {
            capacity += step;
            step = step * 2 > kMaxStep ? kMaxStep : step * 2;
            grew = true;
        }
        return grew;
    }
};

// Replaces out with the wire string of list; with input_only, only ptInput and ptInputOutput
// items are written. Raises ERdaParamException for an item too large for its 32-bit length.
void WriteParamWire(const TRdaParamList& list, bool input_only, std::string& out);

// Appends the items of a wire string to list. Unchecked by type: images are stored as they
// come, text that is not a number reads as 0 and numbers keep their low byte. A chunk or value
// whose length is negative or runs past the end of its text stops the reading with
// ERdaParamException; the items before it stay appended.
void ReadParamWire(std::string_view text, TRdaParamList& list);
