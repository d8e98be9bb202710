/*
 * Writes and reads the chunked wire string of a param list. WriteParamWire formats each item's
 * text straight into one buffer that ParamWireBufferGrowth sizes, then trims it to the bytes
 * written. ReadParamWire first counts chunks to reserve the item table. It then walks each chunk,
 * splits its fields with FieldReader, checks both lengths, and builds items by filling
 * TRdaParamList and TRdaParamItem members directly. It also draws each new id from the list's
 * counter.
 */
#include "dataclient/param_wire.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "dataclient/param_exception.h"
#include "dataclient/param_list.h"
#include "platform/format_settings.h"

namespace {

constexpr char kSeparator = 0x06;

// Decimal text of a number held in a stack buffer; len counts the characters to_chars wrote.
struct Decimal {
    char buf[12];
    std::size_t len;
    explicit Decimal(std::int64_t v) {
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        len = static_cast<std::size_t>(r.ptr - buf);
    }
};

// Assembles the bytes one at a time, so the result does not depend on host byte order or
// alignment. For example, the bytes 10 00 00 00 (hex) give 16.
std::int32_t ReadInt32LE(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
        (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24));
}

// pos is the chunk's byte offset in the text and item its 1-based number.
std::string At(std::size_t pos, std::size_t item) {
    return " at byte " + platform::IntToStr(static_cast<std::int64_t>(pos)) + " (item " +
           platform::IntToStr(static_cast<std::int64_t>(item)) + ")";
}

// The next field of an item text: up to the next separator or the end of the chunk. Fields are
// a few bytes long, so a plain loop beats a library search call here.
struct FieldReader {
    std::string_view chunk;
    std::size_t pos = 0;
    bool last_had_separator = false;
    // Past the end it keeps returning empty views. For the chunk "a", separator, "b", it returns
    // "a" with last_had_separator true, then "b" with false.
    std::string_view Next() {
        const std::size_t start = pos < chunk.size() ? pos : chunk.size();
        std::size_t end = start;
        while (end < chunk.size() && chunk[end] != kSeparator) ++end;
        last_had_separator = end < chunk.size();
        pos = last_had_separator ? end + 1 : chunk.size();
        return chunk.substr(start, end - start);
    }
};

// Decimal text as a 32-bit number, 0 when it is not one. Short plain digit runs, which is what
// writers produce, are read inline; anything else takes the general strict parser.
std::int32_t WireNumber(std::string_view text) {
    if (!text.empty() && text.size() <= 9) {
        std::int32_t v = 0;
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            const unsigned d = static_cast<unsigned char>(text[i]) - unsigned{'0'};
            if (d > 9) break;
            v = v * 10 + static_cast<std::int32_t>(d);
        }
        if (i == text.size()) return v;
    }
    return platform::StrToIntDef(text, 0);
}

// Keeps the low eight bits; "300" gives 44.
std::uint8_t LowByte(std::string_view text) {
    return static_cast<std::uint8_t>(WireNumber(text) & 0xFF);
}

}  // namespace

// ParamWireBufferGrowth is local, so each call sizes its buffer from 256 bytes again.
void WriteParamWire(const TRdaParamList& list, bool input_only, std::string& out) {
    ParamWireBufferGrowth growth;
    out.clear();
    std::size_t written = 0;
    bool started = false;
    for (int i = 0; i < list.Count(); ++i) {
        const TRdaParamItem& item = list[i];
        if (input_only && item.ParamType() != ptInput && item.ParamType() != ptInputOutput)
            continue;
        const std::string& name = item.Name();
        const std::string& image = item.Image();
        const Decimal type(item.DataType());
        const Decimal direction(item.ParamType());
        const Decimal length(static_cast<std::int64_t>(image.size()));
        const char null_flag = item.IsNull() ? '1' : '0';
        // For name "ID", type "3", direction "1" and a 4-byte image with length text "4", the text
        // is 2+1+1+1+1+1+1+1+1+1+4 = 15 bytes.
        const std::size_t text_len = name.size() + 1 + type.len + 1 + direction.len + 1 + 1 + 1 +
                                     length.len + 1 + image.size();
        // L must fit a signed 32-bit length, because the reader rejects negative lengths.
        if (text_len > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw ERdaParamException("Param " + name + " is too large for a param list text");
        // The buffer is only allocated once an item is written, so an empty or fully filtered list
        // allocates nothing.
        if (!started) {
            out.resize(growth.capacity);
            started = true;
        }
        // Grows before writing so p stays inside out. resize keeps the chunks already written.
        if (growth.GrowFor(written + 4 + text_len)) out.resize(growth.capacity);
        char* p = out.data() + written;
        // The length is stored little-endian, the order ReadInt32LE reads back.
        const auto l = static_cast<std::uint32_t>(text_len);
        p[0] = static_cast<char>(l & 0xFF);
        p[1] = static_cast<char>((l >> 8) & 0xFF);
        p[2] = static_cast<char>((l >> 16) & 0xFF);
        p[3] = static_cast<char>(l >> 24);
        p += 4;
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        *p++ = kSeparator;
        std::memcpy(p, type.buf, type.len);
        p += type.len;
        *p++ = kSeparator;
        std::memcpy(p, direction.buf, direction.len);
        p += direction.len;
        *p++ = kSeparator;
        *p++ = null_flag;
        *p++ = kSeparator;
        std::memcpy(p, length.buf, length.len);
        p += length.len;
        *p++ = kSeparator;
        if (!image.empty()) std::memcpy(p, image.data(), image.size());
        written += 4 + text_len;
    }
    // Cuts off the unused capacity left by the growth steps.
    out.resize(written);
}

void ReadParamWire(std::string_view text, TRdaParamList& list) {
    // Count the chunks first (lengths only, stopping at the first bad one) so the item table
    // grows once.
    std::size_t chunks = 0;
    // The loop never lets at pass text.size(), so the subtraction cannot wrap. The count only
    // sizes the reservation; the main loop reports any bad chunk.
    for (std::size_t at = 0; text.size() - at >= 4;) {
        const std::int32_t declared = ReadInt32LE(text.data() + at);
        if (declared < 0 || static_cast<std::size_t>(declared) > text.size() - at - 4) break;
        ++chunks;
        at += 4 + static_cast<std::size_t>(declared);
    }
    list.items_.reserve(list.items_.size() + chunks);

    std::size_t pos = 0;
    std::size_t number = 0;
    // number counts chunks from 1, for the error messages.
    while (pos < text.size()) {
        ++number;
        const std::size_t remaining = text.size() - pos;
        if (remaining < 4)
            throw ERdaParamException("Param list text is cut short" + At(pos, number) +
                                     ": its length needs 4 bytes, only " +
                                     platform::IntToStr(static_cast<std::int64_t>(remaining)) +
                                     " remain");
        const std::int32_t declared = ReadInt32LE(text.data() + pos);
        if (declared < 0)
            throw ERdaParamException("Param list text is damaged" + At(pos, number) +
                                     ": negative length " + platform::IntToStr(declared));
        if (static_cast<std::size_t>(declared) > remaining - 4)
            throw ERdaParamException(
                "Param list text is cut short" + At(pos, number) + ": its length says " +
                platform::IntToStr(declared) + " bytes, only " +
                platform::IntToStr(static_cast<std::int64_t>(remaining - 4)) + " remain");

        // The fields are views into text; bytes are copied only when the item is built.
        FieldReader fields{text.substr(pos + 4, static_cast<std::size_t>(declared))};
        const std::string_view name = fields.Next();
        const std::uint8_t data_type = LowByte(fields.Next());
        const std::uint8_t param_type = LowByte(fields.Next());
        const std::uint8_t null_flag = LowByte(fields.Next());
        const std::int32_t value_length = WireNumber(fields.Next());
        // The value follows the separator after the length field; it must lie inside the chunk.
        const std::size_t value_start = fields.pos;
        const std::size_t available =
            fields.last_had_separator ? fields.chunk.size() - value_start : 0;
        if (value_length < 0)
            throw ERdaParamException("Param list text is damaged" + At(pos, number) +
                                     ": negative value length " + platform::IntToStr(value_length));
        if (static_cast<std::size_t>(value_length) > available)
            throw ERdaParamException(
                "Param list text is cut short" + At(pos, number) + ": its value length says " +
                platform::IntToStr(value_length) + " bytes, only " +
                platform::IntToStr(static_cast<std::int64_t>(available)) + " remain");

        // Each item read takes a fresh id from the list's counter.
        const std::int32_t id = list.next_id_++;
        auto item = std::unique_ptr<TRdaParamItem>(new TRdaParamItem(&list, id, std::string(name)));
        item->data_type_ = static_cast<TFieldType>(data_type);
        item->param_type_ = static_cast<TRdaParamType>(param_type);
        item->is_null_ = null_flag != 0;
        // A zero length leaves the item's image as constructed.
        if (value_length > 0)
            item->image_.assign(fields.chunk.data() + value_start,
                                static_cast<std::size_t>(value_length));
        list.items_.push_back(std::move(item));
        // Advances by the declared chunk length, so bytes after the value inside a chunk are
        // skipped.
        pos += 4 + static_cast<std::size_t>(declared);
    }
}
