/*
 * Reads and writes date-time and wide-text field values in a record image, and raises the errors
 * for a bad field index or a short image. Date-time access first checks the field type. Values are
 * converted through the date codec, stored as a day number, milliseconds, a combined millisecond
 * count or an SQL timestamp. The value 0 is stored as an all-zero slot, which reads back as 0.
 */
#include "datasets/record_image.h"

#include <cstring>

#include "datasets/date_codec.h"
#include "platform/exception.h"

namespace datasets::detail {

void ThrowFieldIndex(int field) {
    throw Exception("Field index " + std::to_string(field) + " out of range");
}

void ThrowShortImage(std::size_t size, int recordSize) {
    throw Exception("Record image of " + std::to_string(size) + " bytes is shorter than " +
                    std::to_string(recordSize));
}

}  // namespace datasets::detail

namespace {

[[noreturn]] void ThrowNotDateTime(TFieldType type) {
    throw EConvertError("Field of type " + std::to_string(static_cast<int>(type)) +
                        " holds no date-time value");
}

bool AllZero(std::string_view bytes) {
    for (char c : bytes) {
        if (c != 0) return false;
    }
    return true;
}

}  // namespace

// Copies the slot's UTF-16 units, each read little-endian, up to the length WideTextLength finds
// within the slot width.
std::u16string TRdaRecordReader::WideText(int field) const {
    const datasets::SlotRef& s = Ref(field);
    const std::uint8_t* p = image_ + s.offset;
    const std::size_t n = datasets::slots::WideTextLength(p, s.width);
    std::u16string text(n, u'\0');
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = static_cast<char16_t>(datasets::slots::LoadLE<std::uint16_t>(p + 2 * i));
    }
    return text;
}

TDateTime TRdaRecordReader::DateTime(int field) const {
    const TFieldType type = Type(field);
    if (type != ftDate && type != ftTime && type != ftDateTime && type != ftTimeStamp) {
        ThrowNotDateTime(type);
    }
    // A zeroed slot, as SetNull or SetDateTime(0) leave it, reads as 0 without being decoded.
    if (AllZero(Slot(field))) return 0;
    switch (type) {
        case ftDate:
            return datasets::DayAndTimeToDateTime({DayNumber(field), 0});
        case ftTime:
            return static_cast<double>(TimeMSecs(field)) / datasets::kMSecsPerDay;
        case ftDateTime:
            return datasets::MSecsToDateTime(DateTimeMSecs(field));
        default:
            return datasets::SQLTimeStampToDateTime(SQLTimeStamp(field));
    }
}

void TRdaRecordWriter::SetNull(int field) {
    const datasets::SlotRef& s = Ref(field);
    // A null slot's bytes are zeroed before its flag is cleared; a zero-width slot has nothing to
    // clear.
    if (s.width != 0) std::memset(data_ + s.offset, 0, s.width);
    SetHasValue(field, false);
}

void TRdaRecordWriter::SetDateTime(int field, TDateTime value) {
    const TFieldType type = Type(field);
    if (type != ftDate && type != ftTime && type != ftDateTime && type != ftTimeStamp) {
        ThrowNotDateTime(type);
    }
    // Zero is stored as zeroed bytes with the has-value flag set, so it differs from null only by
    // that flag.
    if (value == 0) {
        const datasets::SlotRef& s = Ref(field);
        if (s.width != 0) std::memset(data_ + s.offset, 0, s.width);
        SetHasValue(field, true);
        return;
    }
    if (type == ftTimeStamp) {
        SetSQLTimeStamp(field, datasets::DateTimeToSQLTimeStamp(value));
        return;
    }
    const datasets::DayAndTime dt = datasets::DateTimeToDayAndTime(value);
    switch (type) {
        case ftDate:
            SetDayNumber(field, dt.Date);
            break;
        case ftTime:
            SetTimeMSecs(field, dt.Time);
            break;
        default:
            // ftDateTime keeps day and time together as one millisecond count.
            SetDateTimeMSecs(field, datasets::DayAndTimeToMSecs(dt));
            break;
    }
}
