/*
 * Builds and reads single protocol messages: a fixed 50-byte header of token, object id and five
 * descriptors, followed by a data area. When building, AddField appends bytes to data_ and records
 * 1-based start and end positions in the next descriptor. Serialize then writes everything and
 * empties the builder. When reading, Read takes the header and data, and ReadText walks the
 * descriptors through readPos_, checking each one against data_. added_ at zero means the next
 * AddField first discards whatever a Read or an earlier build left behind.
 */
#include "dataclient/string_line.h"

#include <algorithm>
#include <limits>

#include "dataclient/byte_order.h"

namespace {

constexpr const char* kBadToken = "BAD TOKEN VALUE";
constexpr const char* kBadDataType = "RDASTRINGLINE ERROR: Bad DataType.";
constexpr const char* kTooManyFields =
    "RDASTRINGLINE ERROR: Sending more the MaxFields!  Server & client may need to be rebuilt.";
// Not one of the historic texts: a received message must never make us read outside it.
constexpr const char* kShortMessage = "RDASTRINGLINE ERROR: Message shorter than its header.";
constexpr const char* kBadFieldPosition = "RDASTRINGLINE ERROR: Field outside the message.";

bool IsKnownKind(int kind) {
    return kind == fkText || kind == fkStream || kind == fkStrings || kind == fkObject ||
           kind == fkInteger;
}

}  // namespace

std::int32_t StrToIntStrict(std::string_view text) {
    auto fail = [&]() -> std::int32_t {
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    };
    // Digits are summed in int64 and capped at INT32_MAX + 1 on each step, so the sum cannot
    // overflow. "-2147483648" sums to 2147483648, which is allowed, and negation gives INT32_MIN.
    // "2147483648" passes the loop but fails the check after it. "007" gives 7, while "", "-" and
    // " 1" all fail.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return fail();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return fail();
        value = value * 10 + (c - '0');
        // One past int32's maximum is still needed for the negative minimum.
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return fail();
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return fail();
    return static_cast<std::int32_t>(value);
}

void TRdaStringLine::SetToken(int token) {
    if (token < 0 || token > kMaxToken) throw EStringLineException(kBadToken);
    token_ = static_cast<std::uint8_t>(token);
}

void TRdaStringLine::ClearFields() {
    descriptors_ = {};
    data_.clear();
    added_ = 0;
    readPos_ = 0;
}

void TRdaStringLine::AddField(int kind, std::string_view bytes) {
    if (!IsKnownKind(kind)) throw EStringLineException(kBadDataType);
    // ClearFields also resets added_ and readPos_, so fields from an earlier Read do not carry
    // into the new message.
    if (added_ == 0) ClearFields();
    if (added_ >= kMaxFields) throw EStringLineException(kTooManyFields);
    // This bound keeps End, which is data size plus one, within int32.
    if (data_.size() + bytes.size() >
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1))
        throw EStringLineException(kBadFieldPosition);
    TRdaFieldDescriptor& d = descriptors_[added_];
    d.Kind = static_cast<std::uint8_t>(kind);
    // For example, adding "abc" and then "xy" gives descriptors (1, 4) and (4, 6). An empty field
    // gets Start equal to End; its Start is non-zero, so it still counts as present.
    d.Start = static_cast<std::int32_t>(data_.size() + 1);
    data_.append(bytes);
    d.End = static_cast<std::int32_t>(data_.size() + 1);
    ++added_;
}

void TRdaStringLine::AddInteger(std::int32_t value) {
    AddField(fkInteger, std::to_string(value));
}

std::string TRdaStringLine::Serialize() {
    std::string out;
    // All five descriptors are written each time; those never added are written as zeros, which
    // mark absent fields.
    out.reserve(kHeaderSize + data_.size());
    out.push_back(static_cast<char>(token_));
    rda::AppendInt32LE(out, objectId_);
    for (const auto& d : descriptors_) {
        out.push_back(static_cast<char>(d.Kind));
        rda::AppendInt32LE(out, d.Start);
        rda::AppendInt32LE(out, d.End);
    }
    out.append(data_);
    // The token and id are cleared too, so the next message needs SetToken and SetObjectId again.
    token_ = 0;
    objectId_ = 0;
    ClearFields();
    return out;
}

void TRdaStringLine::Read(std::string_view message) {
    if (message.size() < kHeaderSize) throw EStringLineException(kShortMessage);
    token_ = static_cast<std::uint8_t>(message[0]);
    objectId_ = rda::GetInt32LE(message.data() + 1);
    for (int i = 0; i < kMaxFields; ++i) {
        // Descriptor i begins at offset 5 + 9 * i, just after the token byte and the four-byte id.
        const char* p = message.data() + 5 + i * kDescriptorSize;
        descriptors_[i].Kind = static_cast<std::uint8_t>(p[0]);
        descriptors_[i].Start = rda::GetInt32LE(p + 1);
        descriptors_[i].End = rda::GetInt32LE(p + 5);
    }
    data_.assign(message.substr(kHeaderSize));
    added_ = 0;
    readPos_ = 0;
}

void TRdaStringLine::Read(std::string&& message) {
    // Large replies (a million-row rows text) are not copied: the header is read, then the
    // message's own buffer becomes the data area.
    Read(std::string_view(message.data(), std::min(message.size(), kHeaderSize)));
    message.erase(0, kHeaderSize);
    data_ = std::move(message);
}

void TRdaStringLine::ReleaseData() {
    // Swapping with an empty string gives the buffer's memory back, which clear alone would not
    // do.
    std::string().swap(data_);
    descriptors_ = {};
    readPos_ = 0;
}

std::string TRdaStringLine::ReadText() {
    const TRdaFieldDescriptor& d = descriptors_[readPos_];
    std::string value;
    // An absent field reads as an empty string but still moves the read position on.
    if (d.Start != 0) {
        // Positions are 1-based; End may be one past the last byte of the data area.
        const std::int64_t start = d.Start;
        const std::int64_t end = d.End;
        // With 6 data bytes, (4, 6) yields the 2 bytes at indexes 3 and 4. (4, 7) reaches the end
        // of the data and is allowed, while (4, 8) raises.
        if (start < 1 || end < start || end - 1 > static_cast<std::int64_t>(data_.size()))
            throw EStringLineException(kBadFieldPosition);
        value.assign(data_, static_cast<std::size_t>(start - 1),
                     static_cast<std::size_t>(end - start));
    }
    ++readPos_;
    // The read position wraps to the first field after the fifth field, and also before an absent
    // descriptor.
    if (readPos_ >= kMaxFields || descriptors_[readPos_].Start == 0) readPos_ = 0;
    return value;
}

std::int32_t TRdaStringLine::ReadInteger() {
    return StrToIntStrict(ReadText());
}

int TRdaStringLine::FieldCount() const {
    int n = 0;
    while (n < kMaxFields && descriptors_[n].Start != 0) ++n;
    return n;
}
