#pragma once
// The two texts a query result travels as: the field-definition text (one record per field:
// name, type code, size) and the rows text (one record per row, one part per field, with
// fixed-length runs for numbers and bytes). Pure byte building, no database.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataserver/column_types.h"
#include "serverbase/growing_buffer.h"

namespace server {

// Bytes with a meaning of their own in both texts.
inline constexpr char kPartEnd = 0x02;
inline constexpr char kNullMark = 0x03;
inline constexpr char kRecordEnd = 0x04;
inline constexpr char kDoubleRun = 0x05;
inline constexpr char kBytesRun = 0x06;
inline constexpr char kBcdRun = 0x07;
inline constexpr char kCurrencyRun = 0x08;

// Replaces the marker bytes 0x02..0x08 in plain text by '?'. The texts have no escape, so one
// such byte inside a value would shift every later field of the row on the client.
std::string PlainText(std::string_view text);

// "name" 02 "type" 02 "size" 02 04 for each field. Names are made plain and shortened when the
// first three parts would not end within the record's first 255 bytes, which is all the client
// can address.
std::string FieldDefinitionsText(const std::vector<FieldSpec>& fields);

// Where the first `rows` rows of a rows text built by RowsTextWriter end: the offset just after
// the row end of the last of them, or text.size() when the text holds fewer. Runs are skipped
// by their lengths, so the bytes of a value never pass for a row end.
std::size_t RowsTextEnd(std::string_view text, int rows);

// Builds a rows text one value at a time, writing each byte once however large it grows. Each value
// call writes one field part; EndRow closes the row. The writer does not know the layout: the
// caller writes every field of every row.
class RowsTextWriter {
  public:
    void Null();                         // 03 02
    void Text(std::string_view text);    // plain text 02
    void Integer(std::int64_t value);    // decimal 02
    void Boolean(bool value);            // "1" or "0", 02
    void Double(double value);           // 05 + 8 bytes, 02 (floats and date-time values)
    void Currency(std::int64_t scaled);  // 08 + 8 bytes of amount x 10000, 02
    void Bytes(std::string_view bytes);  // 06 + 4-byte length + bytes, 02
    void EndRow();                       // 04
    // Takes back everything written after the text was `size` bytes long (a row that does not
    // fit where it was meant to go), rows_before being the rows it held then.
    void Rewind(size_t size, int rows_before);
    // Goes on from a rows text of `rows` whole rows written before (rows read ahead).
    void Continue(GrowingBuffer text, int rows);

    const GrowingBuffer& Result() const { return text_; }
    GrowingBuffer Take();
    int RowCount() const { return rows_; }
    size_t Size() const { return text_.size(); }

  private:
    GrowingBuffer text_;
    int rows_ = 0;
};

}  // namespace server
