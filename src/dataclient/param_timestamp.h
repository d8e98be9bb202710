#pragma once
// The SQL time stamp (TSQLTimeStamp) against date-time values and text. `Fractions` holds
// milliseconds.
#include <string>
#include <string_view>

#include "dataclient/value_types.h"

// The all-zero stamp, the value of a null or undecodable image.
bool IsSQLTimeStampBlank(const TSQLTimeStamp& ts);
// The blank stamp converts to 0; a stamp naming no real date or time raises EConvertError.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts);
bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& ts, TDateTime& out);
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);  // EConvertError when out of range
// The date-time text form of the system's format settings, from the fields as stored.
std::string SQLTimeStampToStr(const TSQLTimeStamp& ts);
// A date, a time or a date and time in the system's formats.
bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& out);
