/*
 * Formats a TGuid as braced upper-case hexadecimal text with dashes between the groups. AppendHex
 * writes the low `digits` nibbles of a value, most significant first. D1 takes 8 digits, D2 and D3
 * take 4 each, and each D4 byte takes 2.
 */
#include "dataclient/param_guid.h"

namespace {

void AppendHex(std::string& out, std::uint64_t value, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Example: value 0x2A with 2 digits. Shift 4 writes '2' and shift 0 writes 'A'.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(kHex[(value >> shift) & 0xF]);
}

}  // namespace

std::string GuidToString(const TGuid& guid) {
    std::string out;
    out.reserve(kGuidTextLength);
    out.push_back('{');
    AppendHex(out, guid.D1, 8);
    out.push_back('-');
    AppendHex(out, guid.D2, 4);
    out.push_back('-');
    AppendHex(out, guid.D3, 4);
    out.push_back('-');
    AppendHex(out, guid.D4[0], 2);
    AppendHex(out, guid.D4[1], 2);
    out.push_back('-');
    for (int i = 2; i < 8; ++i) AppendHex(out, guid.D4[i], 2);
    out.push_back('}');
    return out;
}
