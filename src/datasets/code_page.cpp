/*
 * Converts between single-byte text and UTF-16 or UTF-8 through one 32-entry table for bytes
 * 0x80-0x9F, with every other byte standing for its own code point. Byte to unit indexes the table
 * directly; unit to byte is a range test followed by a linear search of the table. The UTF-8
 * functions use the same two mappings, encoding or decoding one code point at a time.
 */
#include "datasets/code_page.h"

#include <cstdint>

namespace datasets {

namespace {

// Windows-1252 bytes 0x80-0x9F; the unassigned ones keep their own value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char16_t ByteToUnit(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
    return static_cast<char16_t>(b);
}

// Takes char32_t so that decoded UTF-8 code points above 0xFFFF reach it too; those, surrogates
// and any unit outside both ranges and the table become '?'.
char UnitToByte(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u) return static_cast<char>(0x80 + i);
    }
    return '?';
}

// Writes at most three bytes, which is enough for every unit ByteToUnit returns; for example 0xE9
// gives 0xC3 then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

char16_t SingleByteToUnit(unsigned char byte) {
    return ByteToUnit(byte);
}

std::u16string SingleByteToWide(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = ByteToUnit(static_cast<unsigned char>(text[i]));
    }
    return out;
}

std::string WideToSingleByte(std::u16string_view text) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = UnitToByte(text[i]);
    return out;
}

std::string SingleByteToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendUtf8(out, ByteToUnit(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToSingleByte(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            // Stray continuation bytes and lead bytes 0xF8-0xFF end up here.
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut short by the end of the input, or broken by a non-continuation byte,
        // emits one '?' and skips only the lead byte, so the bytes after it are decoded again on
        // their own; C3 A9 builds (0x03 << 6) | 0x29 = 0xE9.
        bool ok = i + static_cast<std::size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (c & 0x3F);
            }
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out += UnitToByte(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

}  // namespace datasets
