#include "dataserver/result_texts.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace server {
namespace {

// The client keeps the positions of a record's separators in single bytes.
constexpr size_t kMaxLeadingPartsBytes = 255;

// A run: lead byte, the value's bytes little-endian, the part end; appended in one go.
void AppendRun(GrowingBuffer& out, char lead, std::uint64_t value, int bytes) {
    char* run = out.Extend(static_cast<size_t>(bytes) + 2);
    run[0] = lead;
    for (int i = 0; i < bytes; ++i) run[1 + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    run[1 + bytes] = kPartEnd;
}

// The marker bytes all lie in 0x02..0x08: one unsigned compare finds them.
bool IsMarker(char c) {
    return static_cast<unsigned char>(c - kPartEnd) <= kCurrencyRun - kPartEnd;
}

void MakePlain(char* begin, char* end) {
    for (char* p = begin; p != end; ++p) {
        if (IsMarker(*p)) *p = '?';
    }
}

// Copies plain text: the marker bytes become '?' on the way.
void CopyPlain(char* to, const char* from, size_t size) {
    for (size_t i = 0; i < size; ++i) to[i] = IsMarker(from[i]) ? '?' : from[i];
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

std::size_t RowsTextEnd(std::string_view text, int rows) {
    std::size_t at = 0;
    int ended = 0;
    while (ended < rows && at < text.size()) {
        const char c = text[at++];
        switch (c) {
            case kRecordEnd:
                ++ended;
                break;
            case kDoubleRun:
            case kCurrencyRun:
                at += 8;
                break;
            case kBcdRun:
                at += 34;
                break;
            case kBytesRun: {
                if (text.size() - std::min(at, text.size()) < 4) return text.size();
                std::uint32_t length = 0;
                for (int i = 0; i < 4; ++i) {
                    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + i]))
                              << (8 * i);
                }
                at += 4;
                // A negative length carries no bytes, as the reader takes it.
                if (static_cast<std::int32_t>(length) > 0) at += length;
                break;
            }
            default:
                break;
        }
    }
    return std::min(at, text.size());
}

void RowsTextWriter::Null() {
    char* part = text_.Extend(2);
    part[0] = kNullMark;
    part[1] = kPartEnd;
}

void RowsTextWriter::Text(std::string_view text) {
    char* part = text_.Extend(text.size() + 1);
    CopyPlain(part, text.data(), text.size());
    part[text.size()] = kPartEnd;
}

void RowsTextWriter::Integer(std::int64_t value) {
    char* part = text_.Extend(21);  // 20 characters at most, and the part end
    char* end = std::to_chars(part, part + 20, value).ptr;
    *end = kPartEnd;
    text_.Shrink(static_cast<size_t>(part + 20 - end));
}

void RowsTextWriter::Boolean(bool value) {
    char* part = text_.Extend(2);
    part[0] = value ? '1' : '0';
    part[1] = kPartEnd;
}

void RowsTextWriter::Double(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendRun(text_, kDoubleRun, bits, 8);
}

void RowsTextWriter::Currency(std::int64_t scaled) {
    AppendRun(text_, kCurrencyRun, static_cast<std::uint64_t>(scaled), 8);
}

void RowsTextWriter::Bytes(std::string_view bytes) {
    // The run's length is followed by the bytes, so the part end is not part of the head.
    AppendRun(text_, kBytesRun, static_cast<std::uint32_t>(bytes.size()), 4);
    text_.Shrink(1);
    text_.Append(bytes);
    text_.Push(kPartEnd);
}

void RowsTextWriter::EndRow() {
    text_.Push(kRecordEnd);
    ++rows_;
}

void RowsTextWriter::Rewind(size_t size, int rows_before) {
    if (size < text_.size()) text_.Shrink(text_.size() - size);
    rows_ = rows_before;
}

void RowsTextWriter::Continue(GrowingBuffer text, int rows) {
    text_ = std::move(text);
    rows_ = rows;
}

GrowingBuffer RowsTextWriter::Take() {
    GrowingBuffer out = std::move(text_);
    rows_ = 0;
    return out;
}

}  // namespace server
