/*
 * Converts between the SQL time stamp, date-time values and text by copying its fields into the
 * platform's date-time parts and back. The blank stamp is treated apart, since its zero month and
 * day name no real date. Fractions are carried as milliseconds.
 */
#include "dataclient/param_timestamp.h"

#include "platform/exception.h"
#include "platform/format_settings.h"

namespace {

platform::DateTimeParts ToParts(const TSQLTimeStamp& ts) {
    platform::DateTimeParts p;
    p.year = ts.Year;
    p.month = ts.Month;
    p.day = ts.Day;
    p.hour = ts.Hour;
    p.minute = ts.Minute;
    p.second = ts.Second;
    // Fractions beyond 999 cannot be milliseconds; keep them out of range so encoding fails.
    p.millisecond = ts.Fractions > 999 ? 1000 : static_cast<int>(ts.Fractions);
    return p;
}

TSQLTimeStamp FromParts(const platform::DateTimeParts& p) {
    TSQLTimeStamp ts;
    ts.Year = static_cast<std::int16_t>(p.year);
    ts.Month = static_cast<std::uint16_t>(p.month);
    ts.Day = static_cast<std::uint16_t>(p.day);
    ts.Hour = static_cast<std::uint16_t>(p.hour);
    ts.Minute = static_cast<std::uint16_t>(p.minute);
    ts.Second = static_cast<std::uint16_t>(p.second);
    ts.Fractions = static_cast<std::uint32_t>(p.millisecond);
    return ts;
}

}  // namespace

// The comparison is against a value-initialised stamp, field by field.
bool IsSQLTimeStampBlank(const TSQLTimeStamp& ts) {
    return ts == TSQLTimeStamp{};
}

// A blank stamp yields 0 without encoding, which would otherwise fail on month and day 0.
bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& ts, TDateTime& out) {
    if (IsSQLTimeStampBlank(ts)) {
        out = 0;
        return true;
    }
    return platform::TryEncodeDateTime(ToParts(ts), out);
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
    TDateTime v = 0;
    if (!TrySQLTimeStampToDateTime(ts, v))
        throw EConvertError("'" + SQLTimeStampToStr(ts) + "' is not a valid SQL time stamp");
    return v;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
    return FromParts(platform::DecodeDateTime(value));
}

std::string SQLTimeStampToStr(const TSQLTimeStamp& ts) {
    platform::DateTimeParts p = ToParts(ts);
    // Keeps the text formattable even when Fractions exceeds 999; for example, 1234 prints as
    // millisecond 234, while ToParts would have used 1000.
    p.millisecond = static_cast<int>(ts.Fractions % 1000);
    std::string out = platform::DateTimePartsToStr(p);
    return out;
}

// On failure, out is left untouched.
bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& out) {
    platform::DateTimeParts p;
    if (!platform::TryStrToDateTimeParts(text, p)) return false;
    out = FromParts(p);
    return true;
}
