#include "server/result_texts.h"

#include <charconv>
#include <cstring>

namespace server {
namespace {

// The client keeps the positions of a record's separators in single bytes.
constexpr size_t kMaxLeadingPartsBytes = 255;

void AppendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string PlainText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= kPartEnd && c <= kCurrencyRun) c = '?';
    }
    return out;
}

std::string FieldDefinitionsText(const std::vector<FieldSpec>& fields) {
    std::string out;
    for (const FieldSpec& field : fields) {
        std::string type = std::to_string(static_cast<int>(field.column.type));
        std::string size = std::to_string(field.column.size);
        std::string name = PlainText(field.name);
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
    for (size_t i = start; i < text_.size(); ++i) {
        if (text_[i] >= kPartEnd && text_[i] <= kCurrencyRun) text_[i] = '?';
    }
    text_ += kPartEnd;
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
    text_ += kDoubleRun;
    AppendLittleEndian(text_, bits, 8);
    text_ += kPartEnd;
}

void RowsTextWriter::Currency(std::int64_t scaled) {
    text_ += kCurrencyRun;
    AppendLittleEndian(text_, static_cast<std::uint64_t>(scaled), 8);
    text_ += kPartEnd;
}

void RowsTextWriter::Bytes(std::string_view bytes) {
    text_ += kBytesRun;
    AppendLittleEndian(text_, static_cast<std::uint32_t>(bytes.size()), 4);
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
