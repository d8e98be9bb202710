#pragma once
// The single-byte code page that stands for the system code page wherever single-byte text meets
// UTF-16 (wide-string fields, wide strings in dataset streams): Windows-1252. Its bytes 0x00-0x7F
// are ASCII and 0xA0-0xFF equal the Latin-1 code points; 0x80-0x9F carry typographic characters.
// Five of those bytes are unassigned; they map to the C1 control of the same value so that every
// byte survives a round trip.
#include <string>
#include <string_view>

namespace datasets {

// One byte's code unit; usable where a byte-to-unit mapping function is asked for.
char16_t SingleByteToUnit(unsigned char byte);
std::u16string SingleByteToWide(std::string_view text);
// Code units with no single-byte form (and lone surrogates) become '?'.
std::string WideToSingleByte(std::u16string_view text);

// UTF-8 text to and from the single-byte code page; characters without a single-byte form
// become '?', malformed UTF-8 bytes too.
std::string SingleByteToUtf8(std::string_view text);
std::string Utf8ToSingleByte(std::string_view utf8);

}  // namespace datasets
