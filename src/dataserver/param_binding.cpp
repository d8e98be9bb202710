#include "dataserver/param_binding.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dataserver/date_values.h"
#include "platform/ascii.h"

namespace server {
namespace {

constexpr char kDoubleMarker = 0x05;
constexpr char kFmtBcdMarker = 0x07;
constexpr char kCurrencyMarker = 0x08;
constexpr char kTimeStampMarker = 0x09;

std::string TrimName(const std::string& name) {
    size_t begin = 0;
    size_t end = name.size();
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (begin < end && blank(name[begin])) ++begin;
    while (end > begin && blank(name[end - 1])) --end;
    return name.substr(begin, end - begin);
}

std::uint64_t ReadLittleEndian(const char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// A fixed-size image comes with its marker, or bare when its first byte is not the marker.
const char* FixedImage(const std::string& image, char marker, size_t size) {
    if (image.size() == size + 1 && image[0] == marker) return image.data() + 1;
    if (image.size() == size && image[0] != marker) return image.data();
    return nullptr;
}

class Binder {
  public:
    Binder(SqliteStatement& statement, int index, const std::string& marker)
        : statement_(statement), stmt_(statement.Handle()), index_(index), marker_(marker) {}

    void Bind(const BindParam& param) {
        if (param.is_null) return Check(sqlite3_bind_null(stmt_, index_));
        const std::string& image = param.image;
        switch (param.type) {
            case ftUnknown:
                // An item made from the SQL text that was never given a value.
                if (image.empty()) return Check(sqlite3_bind_null(stmt_, index_));
                return BindText(image);
            case ftString:
            case ftFixedChar:
            case ftWideString:
            case ftGuid:
            case ftMemo:
            case ftFmtMemo:
            case ftOraClob:
                return BindText(image);
            case ftBytes:
            case ftVarBytes:
            case ftBlob:
            case ftGraphic:
            case ftParadoxOle:
            case ftDBaseOle:
            case ftTypedBinary:
            case ftOraBlob:
                return Check(sqlite3_bind_blob64(stmt_, index_, image.data(), image.size(),
                                                 SQLITE_TRANSIENT));
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftAutoInc:
            case ftLargeint:
                return BindWhole(image);
            case ftBoolean:
                return Check(
                    sqlite3_bind_int(stmt_, index_, platform::EqualsNoCase(image, "True") ? 1 : 0));
            case ftFloat:
                return Check(sqlite3_bind_double(stmt_, index_, DoubleImage(image)));
            case ftDate:
            case ftTime:
            case ftDateTime:
                return BindDate(DoubleImage(image), param.type);
            case ftCurrency:
            case ftBCD: {
                const char* p = FixedImage(image, kCurrencyMarker, 8);
                if (!p) Fail("is not a valid currency value");
                auto scaled = static_cast<std::int64_t>(ReadLittleEndian(p, 8));
                return Check(sqlite3_bind_double(stmt_, index_, static_cast<double>(scaled) / 1e4));
            }
            case ftTimeStamp:
                return BindTimeStamp(image);
            case ftFMTBcd:
                return BindFmtBcd(image);
            default:
                Fail("has the data type " + std::to_string(static_cast<int>(param.type)) +
                     ", which carries no value this server can use");
        }
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw ESqlError("The parameter " + marker_ + " " + what);
    }

    void Check(int rc) const { statement_.Check(rc); }

    void BindText(const std::string& text) {
        Check(sqlite3_bind_text64(stmt_, index_, text.data(), text.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    }

    void BindWhole(const std::string& image) {
        std::int64_t value = 0;
        const char* end = image.data() + image.size();
        auto [ptr, ec] = std::from_chars(image.data(), end, value);
        if (image.empty() || ec != std::errc() || ptr != end) Fail("is not a whole number");
        Check(sqlite3_bind_int64(stmt_, index_, value));
    }

    double DoubleImage(const std::string& image) const {
        const char* p = FixedImage(image, kDoubleMarker, 8);
        if (!p) Fail("is not a valid floating-point or date value");
        std::uint64_t bits = ReadLittleEndian(p, 8);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    void BindDate(double value, TFieldType kind) {
        std::string text = IsoTextFromDateTime(value, kind);
        if (text.empty()) Fail("holds a date outside the years 1 to 9999");
        BindText(text);
    }

    void BindTimeStamp(const std::string& image) {
        const char* p = FixedImage(image, kTimeStampMarker, 16);
        if (!p) Fail("is not a valid time stamp");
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
        int ms_of_day = ((hour * 60 + minute) * 60 + second) * 1000 + static_cast<int>(ms);
        BindDate(EncodeDateTime(year, month, day, ms_of_day), ftDateTime);
    }

    void BindFmtBcd(const std::string& image) {
        const char* p = FixedImage(image, kFmtBcdMarker, 34);
        if (!p) Fail("is not a valid packed decimal");
        int precision = static_cast<unsigned char>(p[0]);
        int sign_places = static_cast<unsigned char>(p[1]);
        int places = sign_places & 0x3F;
        if (precision > 64 || places > precision) Fail("is not a valid packed decimal");
        std::string text = (sign_places & 0x80) ? "-" : "";
        for (int i = 0; i < precision; ++i) {
            if (i == precision - places) text += i == 0 ? "0." : ".";
            int byte = static_cast<unsigned char>(p[2 + i / 2]);
            int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
            if (digit > 9) Fail("is not a valid packed decimal");
            text += static_cast<char>('0' + digit);
        }
        if (precision == 0) text = "0";
        double value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc()) Fail("is not a valid packed decimal");
        Check(sqlite3_bind_double(stmt_, index_, value));
    }

    SqliteStatement& statement_;
    sqlite3_stmt* stmt_;
    int index_;
    const std::string& marker_;
};

}  // namespace

void BindParams(SqliteStatement& statement, const std::vector<BindParam>& params) {
    sqlite3_stmt* stmt = statement.Handle();
    int count = sqlite3_bind_parameter_count(stmt);
    for (int index = 1; index <= count; ++index) {
        const char* raw = sqlite3_bind_parameter_name(stmt, index);
        std::string marker = raw ? raw : "?";
        if (marker.size() < 2 || marker[0] == '?') {
            throw ESqlError("Positional parameter markers (" + marker +
                            ") are not supported; name the parameter, as in :NAME");
        }
        std::string name = marker.substr(1);
        const BindParam* found = nullptr;
        for (const BindParam& param : params) {
            if (platform::EqualsNoCase(TrimName(param.name), name)) {
                found = &param;
                break;
            }
        }
        if (!found) throw ESqlError("No value was sent for the parameter " + marker);
        Binder(statement, index, marker).Bind(*found);
    }
}

}  // namespace server
