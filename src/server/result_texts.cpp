/*
 * Builds the row texts and field-definition texts sent to the client: each value is a part ended
 * by kPartEnd, and each row or field is a record ended by kRecordEnd. RowsTextWriter appends the
 * values of a row in order and counts rows at EndRow; Take hands over the text and resets the
 * writer. Text values have bytes in the marks' range replaced by '?', while doubles, currency
 * amounts and byte strings go as binary runs.
 */
#include "server/result_texts.h"

#include <charconv>
#include <cstring>

namespace server {
namespace {

// The client keeps the positions of a record's separators in single bytes.
constexpr size_t kMaxLeadingPartsBytes = 255;

// A run: lead byte, the value's bytes little-endian, the part end; appended in one go.
void AppendRun(std::string& out, char lead, std::uint64_t value, int bytes) {
    // Room for the lead byte, up to 8 value bytes and the part end.
    char run[10];
    run[0] = lead;
    for (int i = 0; i < bytes; ++i) run[1 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    run[1 + bytes] = kPartEnd;
    out.append(run, static_cast<size_t>(bytes) + 2);
}

void MakePlain(char* begin, char* end) {
    for (char* p = begin; p != end; ++p) {
        if (*p >= kPartEnd && *p <= kCurrencyRun) *p = '?';
    }
}

}  // namespace

std::string PlainText(std::string_view text) {
    std::string out(text);
    MakePlain(out.data(), out.data() + out.size());
    return out;
}

std::string FieldDefinitionsText(const std::vector<FieldSpec>& fields) {
    std::string out;
    for (const FieldSpec& field : fields) {
        std::string type = std::to_string(static_cast<int>(field.column.type));
        std::string size = std::to_string(field.column.size);
        std::string name = PlainText(field.name);
        // The three part ends and the type and size digits count against the 255 bytes; e.g. type
        // 12 and size 40 leave 255 - 3 - 2 - 2 = 248 bytes for the name.
        size_t room = kMaxLeadingPartsBytes - 3 - type.size() - size.size();
        if (name.size() > room) name.resize(room);
        out += name;
        out += kPartEnd;
        out += type;
        out += kPartEnd;
        out += size;
        out += kPartEnd;
        out += kRecordEnd;
    }
    return out;
}

void RowsTextWriter::Null() {
    text_ += kNullMark;
    text_ += kPartEnd;
}

void RowsTextWriter::Text(std::string_view text) {
    size_t start = text_.size();
    text_ += text;
    text_ += kPartEnd;
    // The trailing part end is left out of the range made plain, so it keeps its meaning.
    MakePlain(text_.data() + start, text_.data() + text_.size() - 1);
}

void RowsTextWriter::Integer(std::int64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
    text_ += kPartEnd;
}

void RowsTextWriter::Boolean(bool value) {
    text_ += value ? '1' : '0';
    text_ += kPartEnd;
}

void RowsTextWriter::Double(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The double's raw bit pattern goes out as 8 bytes, lowest byte first.
    AppendRun(text_, kDoubleRun, bits, 8);
}

void RowsTextWriter::Currency(std::int64_t scaled) {
    AppendRun(text_, kCurrencyRun, static_cast<std::uint64_t>(scaled), 8);
}

void RowsTextWriter::Bytes(std::string_view bytes) {
    // The run's length is followed by the bytes, so the part end is not part of the head.
    AppendRun(text_, kBytesRun, static_cast<std::uint32_t>(bytes.size()), 4);
    // e.g. 3 bytes give the lead, then 03 00 00 00, then the 3 bytes, then the part end.
    text_.pop_back();
    text_ += bytes;
    text_ += kPartEnd;
}

void RowsTextWriter::EndRow() {
    text_ += kRecordEnd;
    ++rows_;
}

std::string RowsTextWriter::Take() {
    std::string out = std::move(text_);
    text_.clear();
    rows_ = 0;
    return out;
}

}  // namespace server
