#pragma once
// The rows text of a query result, read into record images. Pure parsing over bytes and a field
// layout; where the images and blob values go is the sink's business (transfer_texts.h binds it
// to a dataset).
//
// The text: rows ended by 0x04, each the layout's fields in order, each field's text ended by
// 0x02; the text 0x03 alone is null. Four lead bytes introduce fixed-length runs that stand for
// text: 0x05 + 8-byte double, 0x08 + 8-byte currency amount (x 10000), 0x07 + 34-byte packed
// decimal, 0x06 + 4-byte length L + L bytes (the bytes go to the row's side list and the text is
// their index in it; L <= 0 adds nothing and no text). A row whose text is "NULL" ends the data.
//
// The reader never builds the row text. It walks the bytes once, and a field that is exactly one
// run (how the server sends numbers, dates and bytes) is converted from the run's value, which
// gives the same result as formatting the run and parsing the text back. Only fields that mix a
// run with other text are formatted into a scratch buffer. Plain text fields are converted
// straight from the input bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datasets/field_list.h"

namespace datasets {

inline constexpr char kRowsPartEnd = 0x02;
inline constexpr char kRowsNullMark = 0x03;
inline constexpr char kRowsRowEnd = 0x04;
inline constexpr char kRowsDoubleRun = 0x05;
inline constexpr char kRowsBytesRun = 0x06;
inline constexpr char kRowsFmtBcdRun = 0x07;
inline constexpr char kRowsCurrencyRun = 0x08;

// ---- the text forms of the runs ----
// Room a double's text can need (a 309-digit integer part, the point and 15 decimals).
inline constexpr std::size_t kMaxDoubleRunText = 400;
// The double as the pattern "###############.###############" shows it: rounded to at most 15
// decimals, no leading or trailing zeros (0.5 is ".5", 2.0 is "2", zero is the empty text);
// "NAN", "INF", "-INF" for the values without digits. `out` needs kMaxDoubleRunText bytes.
std::size_t FormatDoubleRun(double value, char* out);
std::string DoubleRunText(double value);
// The value that text reads back as: the double rounded to 15 decimals (zero becomes +0).
double DoubleRunValue(double value);
// The amount (x 10000) as decimal text with at most four decimals.
std::string CurrencyRunText(std::int64_t scaled);
// The packed decimal as decimal text; the empty text for bytes that are no packed decimal.
std::string FmtBcdRunText(const std::uint8_t* bytes34);

// Where the rows go.
class RowsSink {
  public:
    virtual ~RowsSink() = default;
    // A complete row (the layout's record length). `position` is the byte position in the text
    // just after the row.
    virtual void StoreRow(std::string_view image, std::size_t position) = 0;
    // Stores a blob value for the field with that number and returns the id its slot takes.
    virtual std::int32_t StoreBlob(std::int32_t fieldNumber, std::string_view bytes) = 0;
    // Takes back a blob value of a row that failed before it was stored.
    virtual void DiscardBlob(std::int32_t id) = 0;
};

struct RowsReadResult {
    std::size_t rows = 0;         // rows handed to the sink
    bool endedByNullRow = false;  // a "NULL" row ended the data
};

class TRdaRowsReader {
  public:
    // The layout must outlive the reader and stay unchanged while it is used.
    explicit TRdaRowsReader(const TRdaFieldList& layout);

    // Reads every row of `text` into the sink. Raises EListError "List index out of bounds (%d)"
    // for a byte or blob field whose text names no side-list entry, and passes on the sink's
    // exceptions; rows stored before stay, the failing row's blob values are taken back.
    RowsReadResult Read(std::string_view text, RowsSink& sink);

  private:
    enum class Kind : std::uint8_t {
        kIgnore,
        kText,
        kWide,
        kInt16,
        kInt32,
        kBoolean,
        kFloat,
        kBcd,
        kDate,
        kDateTime,
        kTime,
        kLargeint,
        kTimeStamp,
        kFmtBcd,
        kBytes,
        kBlob,
    };
    struct Plan {
        Kind kind = Kind::kIgnore;
        std::uint32_t offset = 0;
        std::uint32_t width = 0;
        std::uint32_t bitByte = 0;  // offset of the field's bitmap byte in the image
        std::uint8_t bitMask = 0;
        std::int32_t number = 0;  // field number, for blob values
    };
    // One run as the field saw it.
    struct Run {
        char lead = 0;
        double number = 0;                  // 0x05
        std::int64_t amount = 0;            // 0x08
        const std::uint8_t* bcd = nullptr;  // 0x07
        std::uint32_t sideIndex = 0;        // 0x06
    };

    void AppendRunText(const Run& run, std::string& out) const;
    void ConvertText(const Plan& plan, std::string_view text);
    void ConvertRun(const Plan& plan, const Run& run);
    void StoreDateTime(const Plan& plan, double value);
    void StoreSideEntry(const Plan& plan, std::int64_t index);
    void SetBit(const Plan& plan) { image_[plan.bitByte] |= plan.bitMask; }
    std::uint8_t* Slot(const Plan& plan) {
        return reinterpret_cast<std::uint8_t*>(image_.data()) + plan.offset;
    }

    std::vector<Plan> plans_;
    std::string image_;
    std::string scratch_;
    std::vector<std::string_view> side_;
    std::vector<std::int32_t> rowBlobs_;
    RowsSink* sink_ = nullptr;
};

}  // namespace datasets
