/*
 * Turns the value image a request carries for each parameter into a ParamValue, and finds a
 * parameter by name. DecodeParam builds a Decoder around the marker text, which only appears in
 * error messages, and Decode dispatches on the field type. Text and byte types keep the image as
 * it is, and whole numbers parse as decimal text. Floats, dates, currency, time stamps and packed
 * decimals read fixed-size little-endian images that may start with a marker byte. An image that
 * does not decode throws ESqlError through Fail, naming the parameter.
 */
#include "dataserver/param_values.h"

#include <charconv>
#include <cstring>

#include "dataserver/date_values.h"
#include "dataserver/sql_error.h"
#include "platform/ascii.h"

namespace server {
namespace {

constexpr char kDoubleMarker = 0x05;
constexpr char kFmtBcdMarker = 0x07;
constexpr char kCurrencyMarker = 0x08;
constexpr char kTimeStampMarker = 0x09;

// Every byte at or below the space counts as blank, control characters included; a name made only
// of blanks trims to empty.
std::string_view TrimName(std::string_view name) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    return name;
}

// Reads `bytes` bytes with the lowest address least significant, building from the last byte down:
// the bytes 34 12 give 0x1234.
std::uint64_t ReadLittleEndian(const char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// A fixed-size image comes with its marker, or bare when its first byte is not the marker.
const char* FixedImage(const std::string& image, char marker, size_t size) {
    // For size 8, a 9-byte image led by the marker yields the 8 bytes after it, and an 8-byte
    // image not led by it yields itself. Anything else yields null, including an 8-byte image
    // whose first byte happens to equal the marker.
    if (image.size() == size + 1 && image[0] == marker) return image.data() + 1;
    if (image.size() == size && image[0] != marker) return image.data();
    return nullptr;
}

// Every other member keeps its default, so callers set only the members their kind uses.
ParamValue Of(ParamValue::Kind kind) {
    ParamValue value;
    value.kind = kind;
    return value;
}

class Decoder {
  public:
    explicit Decoder(const std::string& marker) : marker_(marker) {}

    ParamValue Decode(const BindParam& param) {
        // The null flag wins over any type and image, giving kNull.
        if (param.is_null) return ParamValue{};
        const std::string& image = param.image;
        switch (param.type) {
            case ftUnknown:
                // An item made from the SQL text that was never given a value.
                if (image.empty()) return ParamValue{};
                return Text(ParamValue::Kind::kText, image);
            case ftString:
            case ftFixedChar:
            case ftWideString:
            case ftGuid:
            case ftMemo:
            case ftFmtMemo:
            case ftOraClob:
                return Text(ParamValue::Kind::kText, image);
            case ftBytes:
            case ftVarBytes:
            case ftBlob:
            case ftGraphic:
            case ftParadoxOle:
            case ftDBaseOle:
            case ftTypedBinary:
            case ftOraBlob:
                return Text(ParamValue::Kind::kBytes, image);
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftAutoInc:
            case ftLargeint:
                return Whole(image);
            case ftBoolean: {
                ParamValue value = Of(ParamValue::Kind::kBoolean);
                // Only "True", in any ASCII case, gives 1; any other image, the empty one
                // included, gives 0 rather than an error.
                value.integer = platform::EqualsNoCase(image, "True") ? 1 : 0;
                return value;
            }
            case ftFloat: {
                ParamValue value = Of(ParamValue::Kind::kDouble);
                value.number = DoubleImage(image);
                return value;
            }
            case ftDate:
            case ftTime:
            case ftDateTime:
                // Dates use the same 8-byte double image as floats; the field type is passed on so
                // both the ISO text and date_kind reflect date, time or date-time.
                return Date(DoubleImage(image), param.type);
            case ftCurrency:
            case ftBCD: {
                // Currency and BCD share one image, a little-endian 64-bit amount times 10000,
                // read as signed.
                const char* p = FixedImage(image, kCurrencyMarker, 8);
                if (!p) Fail("is not a valid currency value");
                ParamValue value = Of(ParamValue::Kind::kCurrency);
                value.integer = static_cast<std::int64_t>(ReadLittleEndian(p, 8));
                return value;
            }
            case ftTimeStamp:
                return TimeStamp(image);
            case ftFMTBcd:
                return FmtBcd(image);
            default:
                Fail("has the data type " + std::to_string(static_cast<int>(param.type)) +
                     ", which carries no value this server can use");
        }
    }

  private:
    // Being [[noreturn]] lets Fail end a path that would otherwise need a return, as in Decode's
    // default case.
    [[noreturn]] void Fail(const std::string& what) const {
        throw ESqlError("The parameter " + marker_ + " " + what);
    }

    static ParamValue Text(ParamValue::Kind kind, const std::string& text) {
        ParamValue value = Of(kind);
        value.text = text;
        return value;
    }

    ParamValue Whole(const std::string& image) const {
        ParamValue value = Of(ParamValue::Kind::kInteger);
        const char* end = image.data() + image.size();
        auto [ptr, ec] = std::from_chars(image.data(), end, value.integer);
        // An empty image, a value past the 64-bit range or any stray character, as in "12a" or "
        // 12", fails.
        if (image.empty() || ec != std::errc() || ptr != end) Fail("is not a whole number");
        return value;
    }

    double DoubleImage(const std::string& image) const {
        const char* p = FixedImage(image, kDoubleMarker, 8);
        if (!p) Fail("is not a valid floating-point or date value");
        std::uint64_t bits = ReadLittleEndian(p, 8);
        double value = 0;
        // memcpy reinterprets the 64 bits as the double they encode, without an aliasing cast.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    ParamValue Date(double date, TFieldType kind) const {
        ParamValue value = Of(ParamValue::Kind::kDate);
        value.text = IsoTextFromDateTime(date, kind);
        // An empty text from IsoTextFromDateTime is taken as a date out of range.
        if (value.text.empty()) Fail("holds a date outside the years 1 to 9999");
        value.date_kind = kind;
        return value;
    }

    ParamValue TimeStamp(const std::string& image) const {
        const char* p = FixedImage(image, kTimeStampMarker, 16);
        if (!p) Fail("is not a valid time stamp");
        // The 16 bytes are year, month, day, hour, minute and second in two bytes each, then
        // milliseconds in four. Only the year is read as signed, so a year with its top bit set is
        // negative and refused below.
        auto year = static_cast<std::int16_t>(ReadLittleEndian(p, 2));
        int month = static_cast<int>(ReadLittleEndian(p + 2, 2));
        int day = static_cast<int>(ReadLittleEndian(p + 4, 2));
        int hour = static_cast<int>(ReadLittleEndian(p + 6, 2));
        int minute = static_cast<int>(ReadLittleEndian(p + 8, 2));
        int second = static_cast<int>(ReadLittleEndian(p + 10, 2));
        auto ms = static_cast<std::int64_t>(ReadLittleEndian(p + 12, 4));
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
            minute > 59 || second > 59 || ms > 999) {
            Fail("is not a valid time stamp");
        }
        // For 01:02:03.004 this gives ((1*60+2)*60+3)*1000+4 = 3723004 ms. The largest allowed,
        // 23:59:59.999, is 86399999, which fits an int.
        int ms_of_day = ((hour * 60 + minute) * 60 + second) * 1000 + static_cast<int>(ms);
        return Date(EncodeDateTime(year, month, day, ms_of_day), ftDateTime);
    }

    ParamValue FmtBcd(const std::string& image) const {
        const char* p = FixedImage(image, kFmtBcdMarker, 34);
        if (!p) Fail("is not a valid packed decimal");
        // The first byte is the digit count; the second holds the places in its low six bits and
        // the sign in its top bit.
        int precision = static_cast<unsigned char>(p[0]);
        int sign_places = static_cast<unsigned char>(p[1]);
        int places = sign_places & 0x3F;
        if (precision > 64 || places > precision) Fail("is not a valid packed decimal");
        std::string text = (sign_places & 0x80) ? "-" : "";
        for (int i = 0; i < precision; ++i) {
            // The point goes before the first fractional digit, and a leading zero comes first
            // when every digit is fractional. Precision 5, places 2, sign clear and digit bytes 12
            // 34 50 give "123.45"; precision 2, places 2 and byte 12 give "0.12".
            if (i == precision - places) text += i == 0 ? "0." : ".";
            // Two digits per byte, high nibble first; with precision at most 64 the index stays
            // inside the 32 digit bytes after the two header bytes.
            int byte = static_cast<unsigned char>(p[2 + i / 2]);
            int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
            if (digit > 9) Fail("is not a valid packed decimal");
            text += static_cast<char>('0' + digit);
        }
        // A precision of zero yields no digits, leaving "" or "-"; either becomes "0", dropping
        // any sign.
        if (precision == 0) text = "0";
        ParamValue value = Of(ParamValue::Kind::kDecimal);
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value.number);
        if (ec != std::errc()) Fail("is not a valid packed decimal");
        // The text keeps the exact digits while number holds the double parsed from them; Bind
        // uses the double.
        value.text = std::move(text);
        return value;
    }

    // A reference to the caller's string, which outlives the Decoder since one is built and used
    // within a single DecodeParam call.
    const std::string& marker_;
};

}  // namespace

ParamValue DecodeParam(const BindParam& param, const std::string& marker) {
    return Decoder(marker).Decode(param);
}

const BindParam* FindParam(const std::vector<BindParam>& params, std::string_view name) {
    for (const BindParam& param : params) {
        // The first match wins, so a later parameter with the same name is never found; the
        // marker's name itself is compared untrimmed.
        if (platform::EqualsNoCase(TrimName(param.name), name)) return &param;
    }
    return nullptr;
}

}  // namespace server
