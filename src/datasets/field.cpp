/*
 * Reads and writes one field's value in its dataset's current record. The dataset hands out the
 * field's bytes through GetData, where false means null, and takes new bytes through SetData,
 * where a null pointer clears the value. Blob fields go through GetBlobData and SetBlobData
 * instead. The As getters decode the slot by data type and convert between the text, integer,
 * float, currency, BCD, boolean and date families, raising an access error for pairs they do not
 * support. The setters encode into a buffer from NewBuffer and store it, often by way of another
 * setter. TFields owns the fields in order and finds them by name.
 */
#include "datasets/field.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "dataclient/param_bcd.h"
#include "datasets/code_page.h"
#include "datasets/dataset_base.h"
#include "datasets/date_codec.h"
#include "datasets/db_errors.h"
#include "datasets/field_convert.h"
#include "datasets/field_item.h"
#include "datasets/name_compare.h"
#include "datasets/record_slots.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

namespace slots = datasets::slots;

namespace {

const std::uint8_t* U8(std::string_view bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}
std::uint8_t* U8(std::string& bytes) {
    return reinterpret_cast<std::uint8_t*>(bytes.data());
}

// An empty view counts as all zero.
bool AllZero(std::string_view bytes) {
    for (char c : bytes) {
        if (c != 0) return false;
    }
    return true;
}

// Round half to even, the runtime's rounding of floating values to integers.
bool RoundToInt64(double value, std::int64_t& out) {
    if (!std::isfinite(value)) return false;
    const double r = std::nearbyint(value);
    // -2^63 is exact in a double and allowed; 2^63 is the first value too large, and casting
    // anything beyond the range would be undefined.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
    out = static_cast<std::int64_t>(r);
    return true;
}

// Doubles to currency amounts: the value times 10000, rounded half to even.
bool DoubleToCurrency(double value, Currency& out) {
    std::int64_t scaled = 0;
    // Example: 1.23456 becomes 12345.6, which rounds to 12346, that is 1.2346.
    if (!RoundToInt64(value * 10000.0, scaled)) return false;
    out.scaled = scaled;
    return true;
}

// The slot of a text field (`slot`, all zero) holding `text`.
std::string TextSlot(TFieldType type, std::string slot, std::string_view text) {
    // A wide slot takes the text converted to 16-bit units; the other text types take the bytes as
    // they are.
    if (type == ftWideString) {
        slots::PutWideText(U8(slot), slot.size(), datasets::SingleByteToWide(text));
    } else {
        slots::PutText(U8(slot), slot.size(), text);
    }
    return slot;
}

// Any leading part of "True" or "False", regardless of case.
bool BooleanFromText(std::string_view text, const std::string& fieldName) {
    // Text matches a word when it is no longer than the word and equals its start, as SameName
    // compares. "t", "TR" and "true" give true, "fa" gives false, and "yes" throws.
    const auto matches = [&](std::string_view word) {
        return text.size() <= word.size() && datasets::SameName(text, word.substr(0, text.size()));
    };
    if (matches("False")) return false;
    if (matches("True")) return true;
    throw EDatabaseError("'" + std::string(text) + "' is not a valid boolean value for field '" +
                         fieldName + "'");
}

TBcd BcdFromText(std::string_view text) {
    TBcd bcd;
    if (!TryStrToBcd(text, bcd)) {
        throw EConvertError("'" + std::string(text) + "' is not a valid BCD value");
    }
    return bcd;
}

// The date and time types each read their own text form.
TDateTime DateTimeFromText(TFieldType type, std::string_view text) {
    switch (type) {
        case ftDate:
            return platform::StrToDate(text);
        case ftTime:
            return platform::StrToTime(text);
        default:
            return platform::StrToDateTime(text);
    }
}

}  // namespace

TField::TField(TDataSet& dataSet, std::string fieldName, TFieldType dataType, int size,
               TFieldKind kind)
    : dataSet_(&dataSet),
      fieldName_(std::move(fieldName)),
      dataType_(dataType),
      size_(size < 0 ? 0 : size),
      kind_(kind) {
    // A GUID field always gets size 38, whatever size was passed.
    if (dataType_ == ftGuid) size_ = 38;
}

// Returns -1 when the field is not in its dataset's field list.
int TField::Index() const {
    return dataSet_->Fields().IndexOf(*this);
}

bool TField::IsBlob() const {
    return datasets::IsBlobType(dataType_);
}

int TField::DataSize() const {
    return dataSet_->FieldDataSize(*this);
}

TFieldType TField::StorageType() const {
    // An integer field takes the dataset's storage type only when that is also an integer type. So
    // an ftInteger field on an ftLargeint slot reads and writes 8 bytes. Every other field keeps
    // its declared type.
    const TFieldType storage = dataSet_->FieldStorageType(*this);
    return IsIntegerField() && (storage == ftSmallint || storage == ftInteger ||
                                storage == ftWord || storage == ftAutoInc || storage == ftLargeint)
               ? storage
               : dataType_;
}

bool TField::IsTextField() const {
    // Memo and CLOB types count as text as well as blob, so text conversions reach them through
    // AsString and SetAsString, which handle blobs first.
    return datasets::IsTextType(dataType_) || dataType_ == ftWideString || dataType_ == ftMemo ||
           dataType_ == ftFmtMemo || dataType_ == ftOraClob;
}

bool TField::IsIntegerField() const {
    return dataType_ == ftSmallint || dataType_ == ftInteger || dataType_ == ftWord ||
           dataType_ == ftAutoInc || dataType_ == ftLargeint;
}

bool TField::IsFloatField() const {
    return dataType_ == ftFloat || dataType_ == ftCurrency;
}

bool TField::IsDateField() const {
    return dataType_ == ftDate || dataType_ == ftTime || dataType_ == ftDateTime ||
           dataType_ == ftTimeStamp;
}

void TField::AccessError(const char* kind) const {
    throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type " + kind);
}

void TField::RangeError(std::int64_t value, std::int64_t min, std::int64_t max) const {
    throw EDatabaseError(platform::IntToStr(value) + " is not a valid value for field '" +
                         DisplayName() + "'. The allowed range is " + platform::IntToStr(min) +
                         " to " + platform::IntToStr(max));
}

bool TField::GetData(std::string_view& bytes) const {
    return dataSet_->GetFieldData(*this, bytes);
}

void TField::SetData(const std::string* bytes) {
    dataSet_->SetFieldData(*this, bytes);
}

// ---- reading --------------------------------------------------------------------------------

bool TField::IsNull() const {
    std::string_view bytes;
    return !GetData(bytes);
}

double TField::FloatFromData(std::string_view bytes) const {
    const auto* p = U8(bytes);
    const std::size_t w = bytes.size();
    // Integer fields dispatch on the slot's width. ftBCD slots hold an int64 scaled by 10000, so
    // 12345 reads as 1.2345. Types without a case fall through to DateTimeFromData, which raises
    // the access error for non-date types.
    switch (IsIntegerField() ? StorageType() : dataType_) {
        case ftSmallint:
            return slots::GetInt16(p, w);
        case ftWord:
            return slots::GetUInt16(p, w);
        case ftInteger:
        case ftAutoInc:
            return slots::GetInt32(p, w);
        case ftLargeint:
            return static_cast<double>(slots::GetInt64(p, w));
        case ftFloat:
        case ftCurrency:
            return slots::GetDouble(p, w);
        case ftBCD:
            return static_cast<double>(slots::GetInt64(p, w)) / 10000.0;
        case ftFMTBcd:
            return BcdToDouble(slots::GetFmtBcd(p, w));
        default:
            return DateTimeFromData(bytes);
    }
}

TDateTime TField::DateTimeFromData(std::string_view bytes) const {
    // An all-zero slot is how the value 0 is stored (see StoreDateTime).
    if (AllZero(bytes)) return 0;
    const auto* p = U8(bytes);
    const std::size_t w = bytes.size();
    switch (dataType_) {
        case ftDate:
            // An ftDate slot holds only a day number: kDateDelta + 1 reads as 1.0.
            return datasets::DayAndTimeToDateTime({slots::GetInt32(p, w), 0});
        case ftTime:
            // An ftTime slot holds milliseconds since midnight: 43200000 reads as 0.5.
            return static_cast<double>(slots::GetInt32(p, w)) / datasets::kMSecsPerDay;
        case ftDateTime:
            // An ftDateTime slot holds the day number times 86400000 plus the milliseconds.
            return datasets::MSecsToDateTime(slots::GetDouble(p, w));
        case ftTimeStamp:
            return datasets::SQLTimeStampToDateTime(slots::GetTimeStamp(p, w));
        default:
            AccessError("DateTime");
    }
}

std::string TField::AsString() const {
    // Blob values are read whole through the dataset, without the null check below.
    if (IsBlob()) {
        std::string value;
        dataSet_->GetBlobData(*this, value);
        return value;
    }
    std::string_view bytes;
    // A null non-blob field reads as the empty string.
    if (!GetData(bytes)) return {};
    const auto* p = U8(bytes);
    const std::size_t w = bytes.size();
    switch (dataType_) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            return std::string(slots::GetText(p, w));
        case ftWideString: {
            const std::size_t n = slots::WideTextLength(p, w);
            std::u16string units(n, u'\0');
            // 16-bit units are read little-endian up to the length WideTextLength finds, then
            // turned into single-byte text.
            for (std::size_t i = 0; i < n; ++i) {
                units[i] = static_cast<char16_t>(slots::LoadLE<std::uint16_t>(p + 2 * i));
            }
            return datasets::WideToSingleByte(units);
        }
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint:
            return platform::IntToStr(AsLargeInt());
        case ftFloat:
        case ftCurrency:
            return platform::FloatToStr(slots::GetDouble(p, w));
        case ftBCD:
            return platform::CurrToStr(slots::GetInt64(p, w));
        case ftFMTBcd:
            return BcdToStr(slots::GetFmtBcd(p, w));
        case ftBoolean:
            return slots::GetBoolean(p, w) ? "True" : "False";
        case ftDate:
            return platform::DateToStr(DateTimeFromData(bytes));
        case ftTime:
            return platform::TimeToStr(DateTimeFromData(bytes));
        case ftDateTime:
        case ftTimeStamp:
            return platform::DateTimeToStr(DateTimeFromData(bytes));
        case ftBytes:
        case ftVarBytes:
            return std::string(bytes);
        default:
            return {};
    }
}

std::int64_t TField::AsLargeInt() const {
    if (IsTextField()) return datasets::RuntimeStrToInt64(AsString());
    std::string_view bytes;
    const bool present = GetData(bytes);
    const auto* p = U8(bytes);
    const std::size_t w = bytes.size();
    switch (IsIntegerField() ? StorageType() : dataType_) {
        case ftSmallint:
            return present ? slots::GetInt16(p, w) : 0;
        case ftWord:
            return present ? slots::GetUInt16(p, w) : 0;
        case ftInteger:
        case ftAutoInc:
            return present ? slots::GetInt32(p, w) : 0;
        case ftLargeint:
            return present ? slots::GetInt64(p, w) : 0;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: {
            if (!present) return 0;
            std::int64_t v = 0;
            // Floating and decimal values round to nearest, halves to even under the default mode:
            // 2.5 gives 2, 3.5 gives 4. NaN, and values beyond 64 bits, raise EConvertError.
            if (!RoundToInt64(FloatFromData(bytes), v)) {
                throw EConvertError("'" + AsString() + "' is not a valid integer value");
            }
            return v;
        }
        default:
            AccessError("LargeInt");
    }
}

std::int32_t TField::AsInteger() const {
    if (IsTextField()) return datasets::RuntimeStrToInt(AsString());
    // The type is checked here so that the error names Integer rather than LargeInt.
    if (!IsIntegerField() && !IsFloatField() && dataType_ != ftBCD && dataType_ != ftFMTBcd) {
        AccessError("Integer");
    }
    const std::int64_t v = AsLargeInt();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        // Cutting the value to 32 bits would hand back a different number.
        throw EConvertError("'" + AsString() + "' is not a valid integer value");
    }
    return static_cast<std::int32_t>(v);
}

double TField::AsFloat() const {
    if (IsTextField()) return platform::StrToFloat(AsString());
    if (!IsIntegerField() && !IsFloatField() && !IsDateField() && dataType_ != ftBCD &&
        dataType_ != ftFMTBcd) {
        AccessError("Float");
    }
    std::string_view bytes;
    // A null value gives 0. A date field gives its date-time number, so an ftTime of noon gives
    // 0.5.
    if (!GetData(bytes)) return 0;
    return FloatFromData(bytes);
}

bool TField::AsBoolean() const {
    if (IsTextField()) {
        const std::string s = AsString();
        // Only the first character counts: "Yes" and "true" give true; "no", "x" and the empty
        // string give false. Writing through SetAsString accepts only leading parts of True or
        // False.
        return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
    }
    if (dataType_ != ftBoolean) AccessError("Boolean");
    std::string_view bytes;
    if (!GetData(bytes)) return false;
    return slots::GetBoolean(U8(bytes), bytes.size());
}

TDateTime TField::AsDateTime() const {
    if (IsTextField()) return platform::StrToDateTime(AsString());
    // A float field's number is taken as a date-time value unchanged.
    if (IsFloatField()) return AsFloat();
    if (!IsDateField()) AccessError("DateTime");
    std::string_view bytes;
    if (!GetData(bytes)) return 0;
    return DateTimeFromData(bytes);
}

Currency TField::AsCurrency() const {
    if (IsTextField()) return Currency{platform::StrToCurr(AsString())};
    std::string_view bytes;
    const bool present = GetData(bytes);
    if (dataType_ == ftBCD) {
        // The ftBCD slot already holds the amount scaled by 10000 and is returned unchanged; a
        // null value gives 0.
        return Currency{present ? slots::GetInt64(U8(bytes), bytes.size()) : 0};
    }
    if (!IsIntegerField() && !IsFloatField() && dataType_ != ftFMTBcd) AccessError("Currency");
    if (!present) return {};
    if (IsIntegerField()) {
        const std::int64_t v = AsLargeInt();
        // kMax is the largest whole amount that still fits 64 bits once scaled by 10000. Larger
        // integers raise EConvertError instead of overflowing.
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 10000;
        if (v > kMax || v < -kMax)
            throw EConvertError("'" + AsString() + "' is not a valid currency value");
        return Currency{v * 10000};
    }
    // FMTBcd values reach the currency parser through their text form.
    if (dataType_ == ftFMTBcd) return Currency{platform::StrToCurr(AsString())};
    Currency c;
    // Float values scale and round as DoubleToCurrency does: 3.5 gives 35000.
    if (!DoubleToCurrency(FloatFromData(bytes), c)) {
        throw EConvertError("'" + AsString() + "' is not a valid currency value");
    }
    return c;
}

TSQLTimeStamp TField::AsSQLTimeStamp() const {
    if (dataType_ == ftTimeStamp) {
        std::string_view bytes;
        if (!GetData(bytes)) return {};
        return slots::GetTimeStamp(U8(bytes), bytes.size());
    }
    // A time-stamp slot is returned as stored, without validation. Other types convert through
    // AsDateTime, so the value 0 gives the all-zero stamp.
    if (IsNull()) return {};
    return datasets::DateTimeToSQLTimeStamp(AsDateTime());
}

TBcd TField::AsBCD() const {
    if (dataType_ == ftFMTBcd) {
        std::string_view bytes;
        if (!GetData(bytes)) return {};
        return slots::GetFmtBcd(U8(bytes), bytes.size());
    }
    if (!IsTextField() && !IsIntegerField() && !IsFloatField() && dataType_ != ftBCD) {
        AccessError("BCD");
    }
    if (IsNull()) return {};
    // Every type except ftFMTBcd reaches BCD through its text form, which TryStrToBcd must accept.
    const std::string text = AsString();
    TBcd bcd;
    if (!TryStrToBcd(text, bcd)) {
        throw EConvertError("'" + text + "' is not a valid BCD value");
    }
    return bcd;
}

std::string TField::AsBytes() const {
    // Blob and text fields give their text bytes; other types give the raw slot bytes, or an empty
    // string when null.
    if (IsBlob() || IsTextField()) return AsString();
    std::string_view bytes;
    if (!GetData(bytes)) return {};
    return std::string(bytes);
}

Variant TField::Value() const {
    // Null gives VarNull for every type. Otherwise the alternative follows the data type: integer
    // widths are narrowed from AsInteger, date and time types become VarDate, and types without a
    // case, blobs included, become the bytes of AsBytes.
    if (IsNull()) return VarNull{};
    switch (dataType_) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
        case ftWideString:
        case ftMemo:
        case ftFmtMemo:
        case ftOraClob:
            return AsString();
        case ftSmallint:
            return static_cast<std::int16_t>(AsInteger());
        case ftWord:
            return static_cast<std::uint16_t>(AsInteger());
        case ftInteger:
        case ftAutoInc:
            return AsInteger();
        case ftLargeint:
            return AsLargeInt();
        case ftFloat:
        case ftCurrency:
            return AsFloat();
        case ftBCD:
            return AsCurrency();
        case ftFMTBcd:
            return AsBCD();
        case ftBoolean:
            return AsBoolean();
        case ftDate:
        case ftTime:
        case ftDateTime:
            return VarDate{AsDateTime()};
        case ftTimeStamp:
            return AsSQLTimeStamp();
        default:
            return VarBytes{AsBytes()};
    }
}

// ---- writing --------------------------------------------------------------------------------

void TField::Clear() {
    // A null pointer asks the dataset to mark the field null.
    SetData(nullptr);
}

void TField::StoreInteger(std::int64_t value) {
    // The integer types share one family: a field may sit on a slot of another integer width.
    const TFieldType storage = StorageType();
    std::int64_t min = 0, max = 0;
    switch (storage) {
        case ftSmallint:
            min = std::numeric_limits<std::int16_t>::min();
            max = std::numeric_limits<std::int16_t>::max();
            break;
        case ftWord:
            min = 0;
            max = std::numeric_limits<std::uint16_t>::max();
            break;
        case ftInteger:
        case ftAutoInc:
            min = std::numeric_limits<std::int32_t>::min();
            max = std::numeric_limits<std::int32_t>::max();
            break;
        default:
            min = std::numeric_limits<std::int64_t>::min();
            max = std::numeric_limits<std::int64_t>::max();
            break;
    }
    // The check is against the slot's range, not the declared type: 40000 on an ftSmallint slot
    // raises a range error naming -32768 to 32767, and nothing is stored.
    if (value < min || value > max) RangeError(value, min, max);
    std::string buf = NewBuffer();
    const std::size_t w = buf.size();
    switch (storage) {
        case ftSmallint:
            slots::PutInt16(U8(buf), w, static_cast<std::int16_t>(value));
            break;
        case ftWord:
            slots::PutUInt16(U8(buf), w, static_cast<std::uint16_t>(value));
            break;
        case ftInteger:
        case ftAutoInc:
            slots::PutInt32(U8(buf), w, static_cast<std::int32_t>(value));
            break;
        default:
            slots::PutInt64(U8(buf), w, value);
            break;
    }
    SetData(&buf);
}

void TField::StoreFloat(double value) {
    std::string buf = NewBuffer();
    slots::PutDouble(U8(buf), buf.size(), value);
    SetData(&buf);
}

void TField::StoreDateTime(TDateTime value) {
    // Values out of range raise EConvertError from the conversions below before SetData runs, so
    // the stored value is left as it was.
    std::string buf = NewBuffer();
    // The value 0 is kept as an all-zero slot, the form a reader maps back to 0.
    if (value != 0) {
        const std::size_t w = buf.size();
        switch (dataType_) {
            case ftDate:
                // ftDate keeps only the day: 1.75 stores kDateDelta + 1 and drops 18:00.
                slots::PutDayNumber(U8(buf), w, datasets::DateTimeToDayAndTime(value).Date);
                break;
            case ftTime:
                // ftTime keeps only the time of day: 1.75 stores 64800000.
                slots::PutInt32(U8(buf), w, datasets::DateTimeToDayAndTime(value).Time);
                break;
            case ftDateTime:
                slots::PutDouble(
                    U8(buf), w, datasets::DayAndTimeToMSecs(datasets::DateTimeToDayAndTime(value)));
                break;
            default:
                slots::PutTimeStamp(U8(buf), w, datasets::DateTimeToSQLTimeStamp(value));
                break;
        }
    }
    SetData(&buf);
}

void TField::SetAsString(std::string_view value) {
    if (IsBlob()) {
        dataSet_->SetBlobData(*this, value);
        return;
    }
    // Text and byte types take any string as a value, the empty one included.
    switch (dataType_) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
        case ftWideString: {
            const std::string buf = TextSlot(dataType_, NewBuffer(), value);
            SetData(&buf);
            return;
        }
        case ftBytes:
        case ftVarBytes:
            SetAsBytes(value);
            return;
        default:
            break;
    }
    // For every other type, an empty string means null.
    if (value.empty()) {
        Clear();
        return;
    }
    switch (dataType_) {
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint:
            // The text is parsed to 64 bits; StoreInteger then checks it against the slot's range.
            StoreInteger(datasets::RuntimeStrToInt64(value));
            return;
        case ftFloat:
        case ftCurrency:
            StoreFloat(platform::StrToFloat(value));
            return;
        case ftBCD:
            // BCD text is parsed as currency, so it keeps four decimals.
            SetAsCurrency(Currency{platform::StrToCurr(value)});
            return;
        case ftFMTBcd:
            SetAsBCD(BcdFromText(value));
            return;
        case ftBoolean:
            SetAsBoolean(BooleanFromText(value, DisplayName()));
            return;
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            // Each date type parses its own text form; ftTimeStamp uses the date-time form.
            StoreDateTime(DateTimeFromText(dataType_, value));
            return;
        default:
            AccessError("String");
    }
}

void TField::SetAsLargeInt(std::int64_t value) {
    if (IsTextField()) {
        SetAsString(platform::IntToStr(value));
    } else if (IsIntegerField()) {
        StoreInteger(value);
    } else if (IsFloatField()) {
        StoreFloat(static_cast<double>(value));
    } else if (dataType_ == ftBCD) {
        // This is the same bound as in AsCurrency: the value times 10000 must fit 64 bits.
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 10000;
        if (value > kMax || value < -kMax) RangeError(value, -kMax, kMax);
        SetAsCurrency(Currency{value * 10000});
    } else if (dataType_ == ftFMTBcd) {
        // FMTBcd stores through text, which BcdFromText parses back.
        SetAsString(platform::IntToStr(value));
    } else {
        AccessError("LargeInt");
    }
}

void TField::SetAsInteger(std::int32_t value) {
    // Checked first so that the error names Integer.
    if (!IsTextField() && !IsIntegerField() && !IsFloatField() && dataType_ != ftBCD &&
        dataType_ != ftFMTBcd) {
        AccessError("Integer");
    }
    SetAsLargeInt(value);
}

void TField::SetAsFloat(double value) {
    if (IsTextField()) {
        SetAsString(platform::FloatToStr(value));
    } else if (IsFloatField()) {
        StoreFloat(value);
    } else if (IsIntegerField()) {
        std::int64_t v = 0;
        // Rounds as RoundToInt64 does, so 2.5 stores 2. NaN and out-of-range values raise
        // EConvertError.
        if (!RoundToInt64(value, v)) {
            throw EConvertError("'" + platform::FloatToStr(value) +
                                "' is not a valid integer value");
        }
        StoreInteger(v);
    } else if (dataType_ == ftBCD) {
        Currency c;
        if (!DoubleToCurrency(value, c)) {
            throw EConvertError("'" + platform::FloatToStr(value) +
                                "' is not a valid currency value");
        }
        SetAsCurrency(c);
    } else if (dataType_ == ftFMTBcd) {
        SetAsString(platform::FloatToStr(value));
    } else if (IsDateField()) {
        // Date fields take the number as a date-time value.
        StoreDateTime(value);
    } else {
        AccessError("Float");
    }
}

void TField::SetAsBoolean(bool value) {
    if (IsTextField()) {
        // AsBoolean reads "T" back as true and "F" as false.
        SetAsString(value ? "T" : "F");
        return;
    }
    if (dataType_ != ftBoolean) AccessError("Boolean");
    std::string buf = NewBuffer();
    slots::PutBoolean(U8(buf), buf.size(), value);
    SetData(&buf);
}

void TField::SetAsDateTime(TDateTime value) {
    if (IsTextField()) {
        SetAsString(platform::DateTimeToStr(value));
    } else if (IsDateField()) {
        StoreDateTime(value);
    } else if (IsFloatField()) {
        StoreFloat(value);
    } else {
        AccessError("DateTime");
    }
}

void TField::SetAsCurrency(Currency value) {
    if (dataType_ == ftBCD) {
        std::string buf = NewBuffer();
        // The scaled amount is stored unchanged.
        slots::PutInt64(U8(buf), buf.size(), value.scaled);
        SetData(&buf);
    } else if (IsTextField() || dataType_ == ftFMTBcd) {
        SetAsString(platform::CurrToStr(value.scaled));
    } else if (IsFloatField()) {
        // Example: a scaled amount of 12345 stores 1.2345.
        StoreFloat(static_cast<double>(value.scaled) / 10000.0);
    } else if (IsIntegerField()) {
        std::int64_t v = 0;
        RoundToInt64(static_cast<double>(value.scaled) / 10000.0, v);
        StoreInteger(v);
    } else {
        AccessError("Currency");
    }
}

void TField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
    if (dataType_ == ftTimeStamp) {
        std::string buf = NewBuffer();
        slots::PutTimeStamp(U8(buf), buf.size(), value);
        SetData(&buf);
        return;
    }
    // For other field types the stamp is validated and converted first; an invalid stamp raises
    // EConvertError before anything is stored.
    SetAsDateTime(datasets::SQLTimeStampToDateTime(value));
}

void TField::SetAsBCD(const TBcd& value) {
    if (dataType_ == ftFMTBcd) {
        std::string buf = NewBuffer();
        slots::PutFmtBcd(U8(buf), buf.size(), value);
        SetData(&buf);
        return;
    }
    // Other types receive the BCD's text form.
    SetAsString(BcdToStr(value));
}

void TField::SetAsBytes(std::string_view value) {
    if (IsBlob()) {
        dataSet_->SetBlobData(*this, value);
    } else if (dataType_ == ftBytes || dataType_ == ftVarBytes) {
        std::string buf = NewBuffer();
        slots::PutBytes(U8(buf), buf.size(), value);
        SetData(&buf);
    } else if (IsTextField()) {
        SetAsString(value);
    } else {
        AccessError("Bytes");
    }
}

void TField::SetValue(const Variant& value) {
    // Alternatives are tested in order. bool comes before the integral types because bool is one
    // of them, so true is stored as a boolean, not as 1.
    std::visit(
        [this](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, VarUnassigned> || std::is_same_v<T, VarNull>) {
                Clear();
            } else if constexpr (std::is_same_v<T, bool>) {
                SetAsBoolean(v);
            } else if constexpr (std::is_integral_v<T>) {
                SetAsLargeInt(static_cast<std::int64_t>(v));
            } else if constexpr (std::is_floating_point_v<T>) {
                SetAsFloat(static_cast<double>(v));
            } else if constexpr (std::is_same_v<T, Currency>) {
                SetAsCurrency(v);
            } else if constexpr (std::is_same_v<T, VarDate>) {
                SetAsDateTime(v.value);
            } else if constexpr (std::is_same_v<T, std::string>) {
                SetAsString(v);
            } else if constexpr (std::is_same_v<T, VarBytes>) {
                SetAsBytes(v.data);
            } else if constexpr (std::is_same_v<T, TBcd>) {
                SetAsBCD(v);
            } else if constexpr (std::is_same_v<T, TSQLTimeStamp>) {
                SetAsSQLTimeStamp(v);
            }
        },
        value);
}

// ---- TFields --------------------------------------------------------------------------------

TField& TFields::operator[](int index) const {
    if (index < 0 || index >= Count()) {
        // Out-of-range indexes raise EListError with the index in the message.
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return *items_[static_cast<std::size_t>(index)];
}

TField* TFields::FindField(std::string_view fieldName) const {
    for (const auto& f : items_) {
        // Returns the first field whose name SameName matches, or null when none does.
        if (datasets::SameName(f->FieldName(), fieldName)) return f.get();
    }
    return nullptr;
}

// Fields are matched by identity, not by name.
int TFields::IndexOf(const TField& field) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &field) return static_cast<int>(i);
    }
    return -1;
}

TField& TFields::Add(std::unique_ptr<TField> field) {
    // The list takes ownership, and the returned reference stays valid until the field is removed.
    return *items_.emplace_back(std::move(field));
}

void TFields::Remove(const TField& field) {
    // Erasing destroys the field; a field not in the list is ignored.
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->get() == &field) {
            items_.erase(it);
            return;
        }
    }
}
