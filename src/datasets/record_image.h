#pragma once
// Typed access to one record image through its layout.
//
// Image layout for n fields whose slot widths add up to F (see TRdaFieldList):
//   0 .. F-1                    the slots, each at its field's offset
//   F                           reserved, zero
//   F+1 .. F+4*(n/32+1)         null bitmap, 32-bit little-endian words; bit set = value present
//   then 3 bytes                reserved, zero
// Because the words are little-endian, field k's bit is bit k%8 of bitmap byte k/8.
//
// A reader or writer is a small view: it keeps pointers into the layout and the image, so it must
// not outlive either, and it is invalidated when the layout changes or the image string is
// resized. Fields are addressed by 0-based index; an index outside the layout throws Exception.
// Slot access is bounds-safe (see record_slots.h); the typed getters read the slot whatever the
// null bit says (a null slot is normally zero), so callers test HasValue first.
#include <cstdint>
#include <string>
#include <string_view>

#include "dataclient/value_types.h"
#include "datasets/field_list.h"
#include "datasets/record_slots.h"

namespace datasets::detail {
[[noreturn]] void ThrowFieldIndex(int field);
[[noreturn]] void ThrowShortImage(std::size_t size, int recordSize);
}  // namespace datasets::detail

class TRdaRecordReader {
  public:
    // `image` must hold at least layout.RecordSize() bytes; throws Exception otherwise.
    TRdaRecordReader(const TRdaFieldList& layout, std::string_view image)
        : TRdaRecordReader(layout, image.data(), image.size()) {}

    int FieldCount() const { return static_cast<int>(count_); }
    TFieldType Type(int field) const { return Ref(field).type; }

    // Null bitmap: true when the field has a value.
    bool HasValue(int field) const {
        const unsigned k = Index(field);
        return (bitmap_[k >> 3] >> (k & 7)) & 1u;
    }

    // The raw slot (empty for a stored slot outside the slot area).
    std::string_view Slot(int field) const {
        const datasets::SlotRef& s = Ref(field);
        return {reinterpret_cast<const char*>(image_ + s.offset), s.width};
    }

    // ftString, ftFixedChar, ftGuid: up to the first zero byte or the slot's end.
    std::string_view Text(int field) const {
        const datasets::SlotRef& s = Ref(field);
        return datasets::slots::GetText(image_ + s.offset, s.width);
    }
    // ftWideString: the code units up to the first zero unit.
    std::u16string WideText(int field) const;
    // ftBytes, ftVarBytes: the whole slot (there is no length).
    std::string_view Bytes(int field) const { return Slot(field); }

    std::int16_t Smallint(int field) const { return Get<&datasets::slots::GetInt16>(field); }
    std::uint16_t Word(int field) const { return Get<&datasets::slots::GetUInt16>(field); }
    bool Boolean(int field) const { return Get<&datasets::slots::GetBoolean>(field); }
    // ftInteger, ftAutoInc.
    std::int32_t Integer(int field) const { return Get<&datasets::slots::GetInt32>(field); }
    // ftTime: milliseconds since midnight.
    std::int32_t TimeMSecs(int field) const { return Get<&datasets::slots::GetInt32>(field); }
    // ftDate: day number, 1 = 1 January 0001.
    std::int32_t DayNumber(int field) const { return Get<&datasets::slots::GetInt32>(field); }
    // ftDateTime: day number x 86400000 + milliseconds.
    double DateTimeMSecs(int field) const { return Get<&datasets::slots::GetDouble>(field); }
    // ftFloat, ftCurrency (a currency field holds its amount as a double).
    double Float(int field) const { return Get<&datasets::slots::GetDouble>(field); }
    // ftBCD: the amount times 10000.
    Currency BcdAmount(int field) const { return Currency{Largeint(field)}; }
    std::int64_t Largeint(int field) const { return Get<&datasets::slots::GetInt64>(field); }
    TSQLTimeStamp SQLTimeStamp(int field) const {
        return Get<&datasets::slots::GetTimeStamp>(field);
    }
    TBcd FmtBcd(int field) const { return Get<&datasets::slots::GetFmtBcd>(field); }
    // Blob types: the id of the value in the blob store, 0 when null.
    std::int32_t BlobId(int field) const { return Get<&datasets::slots::GetInt32>(field); }

    // The date-time value of an ftDate, ftTime, ftDateTime or ftTimeStamp field. An all-zero
    // slot reads as 0, the value the writer stores that way. Throws EConvertError for other
    // types and for a time stamp that is no real date and time.
    TDateTime DateTime(int field) const;

  protected:
    TRdaRecordReader(const TRdaFieldList& layout, const char* image, std::size_t size)
        : image_(reinterpret_cast<const std::uint8_t*>(image)),
          slots_(layout.Slots()),
          count_(static_cast<unsigned>(layout.Count())),
          bitmap_(image_ + layout.NullBitmapOffset()) {
        if (size < static_cast<std::size_t>(layout.RecordSize())) {
            datasets::detail::ThrowShortImage(size, layout.RecordSize());
        }
    }

    unsigned Index(int field) const {
        const auto k = static_cast<unsigned>(field);
        if (k >= count_) datasets::detail::ThrowFieldIndex(field);
        return k;
    }
    const datasets::SlotRef& Ref(int field) const { return slots_[Index(field)]; }

    template <auto Decode>
    auto Get(int field) const -> decltype(Decode(nullptr, 0)) {
        const datasets::SlotRef& s = Ref(field);
        return Decode(image_ + s.offset, s.width);
    }

    const std::uint8_t* image_;
    const datasets::SlotRef* slots_;
    unsigned count_;
    const std::uint8_t* bitmap_;
};

class TRdaRecordWriter : public TRdaRecordReader {
  public:
    // `image` must hold at least layout.RecordSize() bytes; throws Exception otherwise.
    TRdaRecordWriter(const TRdaFieldList& layout, std::string& image)
        : TRdaRecordWriter(layout, image.data(), image.size()) {}
    TRdaRecordWriter(const TRdaFieldList& layout, char* image, std::size_t size)
        : TRdaRecordReader(layout, image, size), data_(reinterpret_cast<std::uint8_t*>(image)) {}

    // A field of a type without a record form stays null whatever is written to it.
    void SetHasValue(int field, bool hasValue) {
        const unsigned k = Index(field);
        hasValue = hasValue && slots_[k].holdsValue;
        std::uint8_t& byte = data_[bitmap_ - image_ + (k >> 3)];
        const auto mask = static_cast<std::uint8_t>(1u << (k & 7));
        byte = hasValue ? static_cast<std::uint8_t>(byte | mask)
                        : static_cast<std::uint8_t>(byte & ~mask);
    }

    // Clears the bit and zeroes the slot (a null blob field holds id 0).
    void SetNull(int field);

    // Every setter below writes the slot and sets the field's bit.

    // ftString, ftFixedChar, ftGuid: the text up to its first zero byte, cut to the slot.
    void SetText(int field, std::string_view text) {
        Put<&datasets::slots::PutText, std::string_view>(field, text);
    }
    // ftWideString: code units up to the first zero unit, at most the declared size of them.
    void SetWideText(int field, std::u16string_view text) {
        const datasets::SlotRef& s = Ref(field);
        datasets::slots::PutWideText(data_ + s.offset, s.width, text);
        SetHasValue(field, true);
    }
    // The same from single-byte text, each byte widened by `toUnit` (the code page's mapping).
    void SetWideText(int field, std::string_view text, char16_t (*toUnit)(unsigned char)) {
        const datasets::SlotRef& s = Ref(field);
        datasets::slots::PutWideText(data_ + s.offset, s.width, text, toUnit);
        SetHasValue(field, true);
    }
    // ftBytes, ftVarBytes: at most the slot width, the rest zero.
    void SetBytes(int field, std::string_view bytes) {
        Put<&datasets::slots::PutBytes, std::string_view>(field, bytes);
    }
    void SetSmallint(int field, std::int16_t v) {
        Put<&datasets::slots::PutInt16, std::int16_t>(field, v);
    }
    void SetWord(int field, std::uint16_t v) {
        Put<&datasets::slots::PutUInt16, std::uint16_t>(field, v);
    }
    void SetBoolean(int field, bool v) { Put<&datasets::slots::PutBoolean, bool>(field, v); }
    void SetInteger(int field, std::int32_t v) {
        Put<&datasets::slots::PutInt32, std::int32_t>(field, v);
    }
    void SetTimeMSecs(int field, std::int32_t msecs) {
        Put<&datasets::slots::PutInt32, std::int32_t>(field, msecs);
    }
    void SetDayNumber(int field, std::int32_t day) {
        Put<&datasets::slots::PutDayNumber, std::int32_t>(field, day);
    }
    void SetDateTimeMSecs(int field, double msecs) {
        Put<&datasets::slots::PutDouble, double>(field, msecs);
    }
    void SetFloat(int field, double v) { Put<&datasets::slots::PutDouble, double>(field, v); }
    void SetBcdAmount(int field, Currency amount) { SetLargeint(field, amount.scaled); }
    void SetLargeint(int field, std::int64_t v) {
        Put<&datasets::slots::PutInt64, std::int64_t>(field, v);
    }
    void SetSQLTimeStamp(int field, const TSQLTimeStamp& ts) {
        Put<&datasets::slots::PutTimeStamp, const TSQLTimeStamp&>(field, ts);
    }
    void SetFmtBcd(int field, const TBcd& bcd) {
        Put<&datasets::slots::PutFmtBcd, const TBcd&>(field, bcd);
    }
    void SetBlobId(int field, std::int32_t id) {
        Put<&datasets::slots::PutInt32, std::int32_t>(field, id);
    }

    // A date-time value into an ftDate (day number), ftTime (milliseconds of the day),
    // ftDateTime or ftTimeStamp field. The value 0 stores an all-zero slot (with the bit set).
    // Throws EConvertError for other types and for a value out of range; the image is then
    // unchanged.
    void SetDateTime(int field, TDateTime value);

  private:
    template <auto Encode, typename V>
    void Put(int field, V value) {
        const datasets::SlotRef& s = Ref(field);
        Encode(data_ + s.offset, s.width, value);
        SetHasValue(field, true);
    }

    std::uint8_t* data_;
};
