/*
 * Keeps a parameter's value as a type tag, a byte image and a null flag, and converts between that
 * image and each typed accessor. Setters build images in four forms: decimal text for the integer
 * types, "True"/"False" for booleans, a marker byte plus little-endian bytes for float, date,
 * currency, timestamp and FMTBcd, and the raw text for string-like types. Getters decode the image
 * directly when the stored type matches. Otherwise they decode it by type into a Variant through
 * Value() and convert that with the Var* helpers. AsText parses text according to the current
 * type, Value(Variant) dispatches on the variant's alternative, and AssignField and AssignToField
 * copy to and from a dataset field.
 */
#include "dataclient/param_item.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "dataclient/param_bcd.h"
#include "dataclient/param_exception.h"
#include "dataclient/param_list.h"
#include "dataclient/param_text.h"
#include "dataclient/param_timestamp.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

namespace {

// ---- little-endian image pieces ----------------------------------------------------------

void PutLE(char* dst, std::uint64_t v, int bytes) {
    // Writes the low `bytes` bytes of v, least significant first. For example, 0x1234 over 2 bytes
    // becomes 0x34 then 0x12.
    for (int i = 0; i < bytes; ++i) dst[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The inverse of PutLE. The unsigned char cast keeps bytes of 0x80 and above from sign-extending
// into the higher bits.
std::uint64_t GetLE(const char* src, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(src[i])) << (8 * i);
    return v;
}

// The marked fixed-size images decode from the marker plus N bytes, or from exactly N bytes
// whose first byte is not the marker. Anything else has no value: nullptr.
const char* MarkedPayload(const std::string& image, char marker, std::size_t n) {
    // Example with n = 8: a 9-byte image starting with the marker decodes from byte 1, and an
    // 8-byte image whose first byte is not the marker decodes from byte 0. An 8-byte image that
    // starts with the marker, or any other length, gives nullptr.
    if (image.size() == n + 1 && image[0] == marker) return image.data() + 1;
    if (image.size() == n && !image.empty() && image[0] != marker) return image.data();
    return nullptr;
}

double DecodeDouble(const std::string& image) {
    const char* p = MarkedPayload(image, kFloatMarker, 8);
    // An image that is missing or malformed reads as 0.0 rather than raising.
    return p ? std::bit_cast<double>(GetLE(p, 8)) : 0.0;
}

Currency DecodeCurrency(const std::string& image) {
    const char* p = MarkedPayload(image, kCurrencyMarker, 8);
    return Currency{p ? static_cast<std::int64_t>(GetLE(p, 8)) : 0};
}

// Layout after the marker: Year (signed) at 0; Month, Day, Hour, Minute and Second as 2-byte
// fields at 2 to 10; Fractions as 4 bytes at 12. A malformed image returns a default-constructed
// TSQLTimeStamp.
TSQLTimeStamp DecodeTimeStamp(const std::string& image) {
    const char* p = MarkedPayload(image, kTimeStampMarker, kSqlTimeStampSize);
    TSQLTimeStamp ts;
    if (!p) return ts;
    ts.Year = static_cast<std::int16_t>(GetLE(p, 2));
    ts.Month = static_cast<std::uint16_t>(GetLE(p + 2, 2));
    ts.Day = static_cast<std::uint16_t>(GetLE(p + 4, 2));
    ts.Hour = static_cast<std::uint16_t>(GetLE(p + 6, 2));
    ts.Minute = static_cast<std::uint16_t>(GetLE(p + 8, 2));
    ts.Second = static_cast<std::uint16_t>(GetLE(p + 10, 2));
    ts.Fractions = static_cast<std::uint32_t>(GetLE(p + 12, 4));
    return ts;
}

// Reads back the AsFMTBCD layout: the precision byte, then the sign/places byte, then Fraction.
TBcd DecodeBcd(const std::string& image) {
    const char* p = MarkedPayload(image, kFmtBcdMarker, kBcdSize);
    TBcd d;
    if (!p) return d;
    d.Precision = static_cast<std::uint8_t>(p[0]);
    d.SignSpecialPlaces = static_cast<std::uint8_t>(p[1]);
    std::memcpy(d.Fraction, p + 2, sizeof d.Fraction);
    return d;
}

// Uses the marker followed by the 8 little-endian bytes of the double's bit pattern. The float,
// date, time and datetime setters all share this image.
std::string EncodeDouble(double x) {
    char buf[9];
    buf[0] = kFloatMarker;
    PutLE(buf + 1, std::bit_cast<std::uint64_t>(x), 8);
    return std::string(buf, sizeof buf);
}

template <typename T>
std::string DecimalText(T n) {
    // 24 characters hold the decimal text of any 64-bit integer, which is at most 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

// Decimal text of the image as a T; text that is not a number or does not fit gives 0.
template <typename T>
T DecodeDecimal(const std::string& image) {
    std::int64_t v = 0;
    // The whole image must parse as a 64-bit integer and fit in T. Otherwise the result is 0; for
    // example, "70000" read as int16 gives 0, not a wrapped value.
    if (!platform::TryStrToInt64(image, v)) return 0;
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return 0;
    return static_cast<T>(v);
}

// Types whose image AsString returns unchanged. The list matches ParamTypeHasSize except that it
// lacks ftGraphic.
bool IsStringImageType(TFieldType t) {
    switch (t) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftMemo:
        case ftFixedChar:
        case ftWideString:
        case ftOraBlob:
        case ftOraClob:
        case ftGuid:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The Size setter accepts a size only for these types.
bool ParamTypeHasSize(TFieldType type) {
    switch (type) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFixedChar:
        case ftWideString:
        case ftOraBlob:
        case ftOraClob:
        case ftGuid:
            return true;
        default:
            return false;
    }
}

// ---- construction and attributes ---------------------------------------------------------

std::string TRdaParamItem::DefaultName(std::int32_t id) {
    // The id is zero-based and the name one-based, so id 0 gives "Param1". Widening to 64 bits
    // keeps INT32_MAX + 1 from overflowing.
    return "Param" + DecimalText(static_cast<std::int64_t>(id) + 1);
}

// An item built without an owner is named "Param1" and has Index -1.
TRdaParamItem::TRdaParamItem() : name_(DefaultName(0)) {}

TRdaParamItem::TRdaParamItem(TRdaParamList* owner, std::int32_t id, std::string name)
    : owner_(owner), name_(std::move(name)), id_(id) {}

// Searches the owner's items for this exact pointer, so the cost is linear. The result is -1 when
// the item is unowned or not in the list.
int TRdaParamItem::Index() const {
    if (!owner_) return -1;
    for (int i = 0; i < owner_->Count(); ++i)
        if (owner_->items_[static_cast<std::size_t>(i)].get() == this) return i;
    return -1;
}

// A name that SameText matches to the current one is ignored, even if it is spelled differently.
// The duplicate check throws before anything changes, and the owner is told only after the name is
// stored.
void TRdaParamItem::SetDisplayName(std::string_view name) {
    if (param_text::SameText(name, name_)) return;
    if (owner_) {
        for (const auto& other : owner_->items_)
            if (other.get() != this && param_text::SameText(other->name_, name))
                throw Exception("Error: Duplicate Param Name");
    }
    name_ = std::string(name);
    if (owner_) owner_->Changed(*this);
}

// Clearing the flag keeps whatever image is already stored.
void TRdaParamItem::IsNull(bool null) {
    if (null) image_.clear();
    is_null_ = null;
}

// Negative sizes, unchanged sizes and types without a size are ignored. The data type must
// therefore be set before the size for the size to take effect.
void TRdaParamItem::Size(std::int32_t size) {
    if (size >= 0 && size != size_ && ParamTypeHasSize(data_type_)) size_ = size;
}

void TRdaParamItem::SetNull() {
    image_.clear();
    is_null_ = true;
}

// Sets the type, the image and the not-null state together.
void TRdaParamItem::SetImage(TFieldType type, std::string_view image) {
    data_type_ = type;
    image_.assign(image.data(), image.size());
    is_null_ = false;
}

// ---- setters ------------------------------------------------------------------------------

// Text-like setters: an empty text makes the item null, but the type is taken either way.
void TRdaParamItem::SetTextImage(TFieldType type, std::string_view s) {
    // The type is set before the null check, so an empty text still leaves the item typed.
    data_type_ = type;
    if (s.empty())
        SetNull();
    else
        SetImage(type, s);
}

void TRdaParamItem::AsString(std::string_view s) {
    SetTextImage(ftString, s);
}

void TRdaParamItem::AsMemo(std::string_view s) {
    SetTextImage(ftMemo, s);
}

void TRdaParamItem::AsBlob(std::string_view s) {
    SetTextImage(ftBlob, s);
}

// Only the length is checked. Any 38-character text is stored, and any other length leaves a null
// ftGuid item.
void TRdaParamItem::AsGUID(std::string_view text) {
    data_type_ = ftGuid;
    if (text.size() != kGuidTextLength)
        SetNull();
    else
        SetImage(ftGuid, text);
}

void TRdaParamItem::AsGUID(const TGuid& guid) {
    AsGUID(GuidToString(guid));
}

// The getters read this image back with SameText against "True".
void TRdaParamItem::AsBoolean(bool b) {
    SetImage(ftBoolean, b ? "True" : "False");
}

// The cast wraps out-of-range values: AsSmallint(70000) stores "4464".
void TRdaParamItem::AsSmallint(int n) {
    SetImage(ftSmallint, DecimalText(static_cast<std::int16_t>(n)));
}

// The cast wraps negatives: AsWord(-1) stores "65535".
void TRdaParamItem::AsWord(int n) {
    SetImage(ftWord, DecimalText(static_cast<std::uint16_t>(n)));
}

void TRdaParamItem::AsInteger(int n) {
    SetImage(ftInteger, DecimalText(static_cast<std::int32_t>(n)));
}

void TRdaParamItem::AsLargeInt(std::int64_t n) {
    SetImage(ftLargeint, DecimalText(n));
}

void TRdaParamItem::AsFloat(double x) {
    SetImage(ftFloat, EncodeDouble(x));
}

// The two's-complement bits of the scaled amount are stored as 8 little-endian bytes after the
// marker.
void TRdaParamItem::AsCurrency(Currency amount) {
    char buf[9];
    buf[0] = kCurrencyMarker;
    PutLE(buf + 1, static_cast<std::uint64_t>(amount.scaled), 8);
    SetImage(ftCurrency, std::string_view(buf, sizeof buf));
}

// Produces the same image as AsCurrency, so DecodeCurrency reads both. Only the type tag differs.
void TRdaParamItem::AsBCD(Currency amount) {
    AsCurrency(amount);
    data_type_ = ftBCD;
}

// Layout: marker, precision, sign/places byte, then the Fraction bytes. DecodeBcd reads the same
// layout back.
void TRdaParamItem::AsFMTBCD(const TBcd& d) {
    char buf[1 + kBcdSize];
    buf[0] = kFmtBcdMarker;
    buf[1] = static_cast<char>(d.Precision);
    buf[2] = static_cast<char>(d.SignSpecialPlaces);
    std::memcpy(buf + 3, d.Fraction, sizeof d.Fraction);
    SetImage(ftFMTBcd, std::string_view(buf, sizeof buf));
}

// Date, time and datetime share one double image, so only data_type_ tells them apart.
void TRdaParamItem::AsDate(TDateTime t) {
    SetImage(ftDate, EncodeDouble(t));
}
void TRdaParamItem::AsTime(TDateTime t) {
    SetImage(ftTime, EncodeDouble(t));
}
void TRdaParamItem::AsDateTime(TDateTime t) {
    SetImage(ftDateTime, EncodeDouble(t));
}

// Year's two's-complement bits are kept through the unsigned cast, and DecodeTimeStamp casts them
// back to int16.
void TRdaParamItem::AsSQLTimeStamp(const TSQLTimeStamp& ts) {
    char buf[1 + kSqlTimeStampSize];
    buf[0] = kTimeStampMarker;
    PutLE(buf + 1, static_cast<std::uint16_t>(ts.Year), 2);
    PutLE(buf + 3, ts.Month, 2);
    PutLE(buf + 5, ts.Day, 2);
    PutLE(buf + 7, ts.Hour, 2);
    PutLE(buf + 9, ts.Minute, 2);
    PutLE(buf + 11, ts.Second, 2);
    PutLE(buf + 13, ts.Fractions, 4);
    SetImage(ftTimeStamp, std::string_view(buf, sizeof buf));
}

namespace {

// How a typed reading of a parameter's text went.
enum class TypedText : std::uint8_t {
    kSet,      // the text read as the type's value, which the item now holds
    kRefused,  // the text is no value of the type
    kUntyped,  // the type takes its text otherwise
};

// Handles the date and time types. Every other type is reported kUntyped, which leaves it to the
// type switch in AsText.
TypedText SetDateText(TRdaParamItem& item, TFieldType type, std::string_view text) {
    double d = 0;
    switch (type) {
        case ftDate:
            if (!platform::TryStrToDate(text, d)) return TypedText::kRefused;
            item.AsDate(d);
            return TypedText::kSet;
        case ftTime:
            if (!platform::TryStrToTime(text, d)) return TypedText::kRefused;
            item.AsTime(d);
            return TypedText::kSet;
        case ftDateTime:
            if (!platform::TryStrToDateTime(text, d)) return TypedText::kRefused;
            item.AsDateTime(d);
            return TypedText::kSet;
        case ftTimeStamp: {
            TSQLTimeStamp ts;
            if (!TryStrToSQLTimeStamp(text, ts)) return TypedText::kRefused;
            item.AsSQLTimeStamp(ts);
            return TypedText::kSet;
        }
        default:
            return TypedText::kUntyped;
    }
}

// The number, decimal and date types take a text only when it reads as their value.
TypedText SetTypedText(TRdaParamItem& item, TFieldType type, std::string_view text) {
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    double d = 0;
    switch (type) {
        case ftSmallint:
            // Out-of-range text is refused rather than wrapped to a different number.
            if (!platform::TryStrToInt(text, i32) || i32 < INT16_MIN || i32 > INT16_MAX)
                return TypedText::kRefused;
            item.AsSmallint(i32);
            return TypedText::kSet;
        case ftWord:
            // Only 0 to 65535 is accepted, so negative text is refused rather than wrapped.
            if (!platform::TryStrToInt(text, i32) || i32 < 0 || i32 > UINT16_MAX)
                return TypedText::kRefused;
            item.AsWord(i32);
            return TypedText::kSet;
        case ftLargeint:
            if (!platform::TryStrToInt64(text, i64)) return TypedText::kRefused;
            item.AsLargeInt(i64);
            return TypedText::kSet;
        case ftFloat:
            if (!platform::TryStrToFloat(text, d)) return TypedText::kRefused;
            item.AsFloat(d);
            return TypedText::kSet;
        case ftCurrency:
        case ftBCD:
            // The parser yields the scaled integer amount. BCD and currency then share the same
            // marked image.
            if (!platform::TryStrToCurr(text, i64)) return TypedText::kRefused;
            if (type == ftBCD)
                item.AsBCD(Currency{i64});
            else
                item.AsCurrency(Currency{i64});
            return TypedText::kSet;
        case ftFMTBcd: {
            TBcd bcd;
            if (!TryStrToBcd(text, bcd)) return TypedText::kRefused;
            item.AsFMTBCD(bcd);
            return TypedText::kSet;
        }
        default:
            return SetDateText(item, type, text);
    }
}

}  // namespace

// Always throws, so the AsText paths that call it never continue past the call.
void TRdaParamItem::FailSetText() const {
    throw Exception("Unable to call SetAsText for " + name_);
}

// The item is made null before parsing, so refused text leaves it null rather than keeping the old
// value. Empty text leaves a typed null item, and an unknown type becomes ftString. Example: for
// an ftSmallint item, "12" stores "12", while "abc" throws.
void TRdaParamItem::AsText(std::string_view text) {
    if (data_type_ == ftUnknown) data_type_ = ftString;
    SetNull();
    if (text.empty()) return;
    switch (SetTypedText(*this, data_type_, text)) {
        case TypedText::kSet:
            return;
        case TypedText::kRefused:
            FailSetText();
        case TypedText::kUntyped:
            break;
    }
    std::int32_t i32 = 0;
    switch (data_type_) {
        case ftString:
        case ftBytes:
        case ftVarBytes:
        case ftFixedChar:
        case ftWideString:
        case ftGuid:
            AsString(text);
            return;
        case ftInteger:
        case ftAutoInc:
            // ftAutoInc keeps its own type because the image is stored under data_type_.
            if (!platform::TryStrToInt(text, i32)) FailSetText();
            SetImage(data_type_, DecimalText(i32));
            return;
        case ftBoolean:
            // This type never refuses text. Anything other than "TRUE" after trimming and
            // upper-casing stores False.
            AsBoolean(param_text::UpperCase(param_text::Trim(text)) == "TRUE");
            return;
        case ftBlob:
            AsBlob(text);
            return;
        case ftMemo:
            AsMemo(text);
            return;
        // AsBlob and AsMemo tag the item as ftBlob and ftMemo. The Oracle type is written back
        // afterwards.
        case ftOraBlob:
            AsBlob(text);
            data_type_ = ftOraBlob;
            return;
        case ftOraClob:
            AsMemo(text);
            data_type_ = ftOraClob;
            return;
        default:
            // Types without a text form (graphics, cursors, ADTs, ...) cannot take one.
            FailSetText();
    }
}

// Dispatches on the variant's alternative. Unassigned also clears the type to ftUnknown, while
// null keeps the current type.
void TRdaParamItem::Value(const Variant& value) {
    struct Writer {
        TRdaParamItem& item;
        void operator()(const VarUnassigned&) {
            item.data_type_ = ftUnknown;
            item.SetNull();
        }
        void operator()(const VarNull&) { item.SetNull(); }
        // Small integers become ftInteger only when the item already has that type; otherwise they
        // become ftSmallint. For example, a uint8 of 200 stores as Smallint "200".
        void SmallKind(int n) {
            if (item.data_type_ == ftInteger)
                item.AsInteger(n);
            else
                item.AsSmallint(n);
        }
        void operator()(std::int8_t n) { SmallKind(n); }
        void operator()(std::uint8_t n) { SmallKind(n); }
        void operator()(std::int16_t n) { SmallKind(n); }
        void operator()(std::uint16_t n) { item.AsWord(n); }
        void operator()(std::int32_t n) { item.AsInteger(n); }
        // An unsigned 32-bit value goes to LargeInt because it may exceed the int32 range.
        void operator()(std::uint32_t n) { item.AsLargeInt(n); }
        void operator()(std::int64_t n) { item.AsLargeInt(n); }
        void operator()(float x) { item.AsFloat(x); }
        void operator()(double x) { item.AsFloat(x); }
        void operator()(const Currency& c) { item.AsCurrency(c); }
        void operator()(const VarDate& d) { item.AsDateTime(d.value); }
        void operator()(const std::string& s) { item.AsString(s); }
        void operator()(bool b) { item.AsBoolean(b); }
        void operator()(const VarBytes& bytes) {
            const TFieldType keep = item.data_type_;
            // Bytes keep ftBytes or ftVarBytes when the item already has one of them; any other
            // type becomes ftBytes.
            item.SetImage(keep == ftBytes || keep == ftVarBytes ? keep : ftBytes, bytes.data);
        }
        void operator()(const TBcd& d) { item.AsFMTBCD(d); }
        void operator()(const TSQLTimeStamp& ts) { item.AsSQLTimeStamp(ts); }
    };
    std::visit(Writer{*this}, value);
}

// ---- getters ------------------------------------------------------------------------------

std::string TRdaParamItem::AsString() const {
    // A null GUID reads as the all-zero GUID text, and other null items read as "". String-image
    // types return the image unchanged, even when it holds binary data. Other types are formatted
    // through Value().
    if (is_null_) return data_type_ == ftGuid ? std::string(kNullGuidText) : std::string();
    if (IsStringImageType(data_type_)) return image_;
    return VarToStr(Value());
}

bool TRdaParamItem::AsBoolean() const {
    if (is_null_) return false;
    if (data_type_ == ftBoolean) return param_text::SameText(image_, "True");
    return VarToBool(Value());
}

std::int16_t TRdaParamItem::AsSmallint() const {
    if (is_null_) return 0;
    if (data_type_ == ftSmallint) return DecodeDecimal<std::int16_t>(image_);
    return VarToSmallint(Value());
}

std::uint16_t TRdaParamItem::AsWord() const {
    if (is_null_) return 0;
    if (data_type_ == ftWord) return DecodeDecimal<std::uint16_t>(image_);
    return VarToWord(Value());
}

std::int32_t TRdaParamItem::AsInteger() const {
    if (is_null_) return 0;
    // Large integers that do not fit in int32 read as 0, not truncated. For example, "5000000000"
    // gives 0.
    if (data_type_ == ftInteger || data_type_ == ftAutoInc || data_type_ == ftLargeint)
        return DecodeDecimal<std::int32_t>(image_);
    return VarToInteger(Value());
}

std::int64_t TRdaParamItem::AsLargeInt() const {
    if (is_null_) return 0;
    if (data_type_ == ftLargeint) return DecodeDecimal<std::int64_t>(image_);
    return VarToInt64(Value());
}

double TRdaParamItem::AsFloat() const {
    if (is_null_) return 0;
    if (data_type_ == ftFloat) return DecodeDouble(image_);
    return VarToDouble(Value());
}

Currency TRdaParamItem::AsCurrency() const {
    if (is_null_) return {};
    if (data_type_ == ftCurrency) return DecodeCurrency(image_);
    return VarToCurrency(Value());
}

Currency TRdaParamItem::AsBCD() const {
    if (is_null_) return {};
    if (data_type_ == ftBCD) return DecodeCurrency(image_);
    return VarToCurrency(Value());
}

TBcd TRdaParamItem::AsFMTBCD() const {
    if (is_null_) return {};
    if (data_type_ == ftFMTBcd) return DecodeBcd(image_);
    return VarToBcd(Value());
}

TDateTime TRdaParamItem::AsDateTime() const {
    if (is_null_) return 0;
    // Date and time types decode their double directly. A timestamp goes through its own
    // conversion to TDateTime.
    if (data_type_ == ftDate || data_type_ == ftTime || data_type_ == ftDateTime)
        return DecodeDouble(image_);
    if (data_type_ == ftTimeStamp) return SQLTimeStampToDateTime(DecodeTimeStamp(image_));
    return VarToDateTime(Value());
}

TSQLTimeStamp TRdaParamItem::AsSQLTimeStamp() const {
    if (is_null_) return {};
    if (data_type_ == ftTimeStamp) return DecodeTimeStamp(image_);
    return VarToSQLTimeStamp(Value());
}

// Types with no case here return VarNull even when the item is not null. Date types come back as
// VarDate, so variant consumers see a date rather than a plain double.
Variant TRdaParamItem::Value() const {
    if (is_null_) return VarNull{};
    switch (data_type_) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid:
        case ftBlob:
        case ftMemo:
        case ftOraBlob:
        case ftOraClob:
            return image_;
        case ftSmallint:
            return DecodeDecimal<std::int16_t>(image_);
        case ftInteger:
        case ftAutoInc:
            return DecodeDecimal<std::int32_t>(image_);
        case ftWord:
            return DecodeDecimal<std::uint16_t>(image_);
        case ftBoolean:
            return param_text::SameText(image_, "True");
        case ftFloat:
            return DecodeDouble(image_);
        case ftCurrency:
        case ftBCD:
            return DecodeCurrency(image_);
        case ftDate:
        case ftTime:
        case ftDateTime:
            return VarDate{DecodeDouble(image_)};
        case ftBytes:
        case ftVarBytes:
            return VarBytes{image_};
        case ftLargeint:
            return DecodeDecimal<std::int64_t>(image_);
        case ftTimeStamp:
            return DecodeTimeStamp(image_);
        case ftFMTBcd:
            return DecodeBcd(image_);
        default:
            return VarNull{};
    }
}

// The stream wraps the raw image. A null item gives the empty image.
TRdaBytesStream TRdaParamItem::AsStream() const {
    return TRdaBytesStream(image_);
}

// An empty image gives nullptr. With no loader installed, the call raises ERdaParamException.
std::unique_ptr<IRdaParamDataSet> TRdaParamItem::AsDataSet() const {
    return LoadParamDataSet(image_);
}

// ---- copying ------------------------------------------------------------------------------

void TRdaParamItem::Assign(const TRdaParamItem& source) {
    // Copies the name, image, types, null flag and size, but not the owner or id. The name is
    // copied without the duplicate check, and no owner is notified.
    if (&source == this) return;
    name_ = source.name_;
    image_ = source.image_;
    param_type_ = source.param_type_;
    data_type_ = source.data_type_;
    is_null_ = source.is_null_;
    size_ = source.size_;
}

void TRdaParamItem::AssignField(const IRdaParamField& field) {
    // An existing name is kept; only an empty name takes the field's name.
    if (name_.empty()) name_ = field.FieldName();
    const TFieldType type = field.DataType();
    // The type is set before the size, so the size check in Size sees the field's type. A null
    // field still passes on its type and size.
    DataType(type);
    Size(field.Size());
    if (field.IsNull()) {
        SetNull();
        return;
    }
    // AsString, AsBlob, AsMemo and Value(Variant) store their own type tags (ftString, ftBlob,
    // ftMemo, ftBytes). Where set, this flag writes the field's type back afterwards. For example,
    // an ftFixedChar field ends as ftFixedChar.
    bool restore_type = false;
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
            AsString(field.AsString());
            restore_type = true;
            break;
        case ftSmallint:
            // Smallint and Word values are read as int32 and then narrowed by the setter's cast.
            AsSmallint(field.AsInteger());
            break;
        case ftInteger:
            AsInteger(field.AsInteger());
            break;
        case ftWord:
            AsWord(field.AsInteger());
            break;
        case ftBoolean:
            AsBoolean(field.AsBoolean());
            break;
        case ftFloat:
            AsFloat(field.AsFloat());
            break;
        case ftCurrency:
            AsCurrency(field.AsCurrency());
            break;
        case ftBCD:
            AsBCD(field.AsCurrency());
            break;
        case ftDate:
            AsDate(field.AsDateTime());
            break;
        case ftTime:
            AsTime(field.AsDateTime());
            break;
        case ftDateTime:
            AsDateTime(field.AsDateTime());
            break;
        case ftBytes:
        case ftVarBytes:
            Value(field.Value());
            restore_type = true;
            break;
        case ftBlob:
        case ftOraBlob:
            AsBlob(field.AsString());
            restore_type = true;
            break;
        case ftMemo:
        case ftOraClob:
            AsMemo(field.AsString());
            restore_type = true;
            break;
        case ftLargeint:
            AsLargeInt(field.AsLargeInt());
            break;
        case ftGuid:
            // A GUID field whose text is not 38 characters leaves the item null.
            AsGUID(field.AsString());
            break;
        case ftTimeStamp:
            AsSQLTimeStamp(field.AsSQLTimeStamp());
            break;
        case ftFMTBcd:
            AsFMTBCD(field.AsFMTBCD());
            break;
        default:
            // Other types take whatever type the variant's alternative gives them in
            // Value(Variant).
            Value(field.Value());
            break;
    }
    if (restore_type) data_type_ = type;
}

// A null item writes VarNull. So does an item whose type Value() does not decode.
void TRdaParamItem::AssignToField(IRdaParamField& field) const {
    field.SetValue(Value());
}
