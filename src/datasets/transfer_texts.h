#pragma once
// The two texts a query result arrives in, applied to a dataset: the field-definition text
// becomes the dataset's definition list, the rows text becomes rows. The byte-level parsing
// lives in field_definitions.h and rows_reader.h; this is where their output meets the dataset.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TRdaCustomDataSet;

namespace datasets {

// Told the byte position reached in the rows text after each stored row.
using RowsProgress = std::function<void(std::size_t position)>;

// Clears the dataset's definition list and fills it from a field-definition text: one
// "name,type,size" line per record, with type 1 for a type below 1 (or not a number) and size
// 25 for a size below 1 (or not a number). Building the layout is left to the caller.
// Raises EReadError "Invalid property value" for a record the text form cannot carry (more than
// 250 separators, or a third part ending beyond its 255th byte); the lines before it stay.
void ApplyFieldDefinitions(TRdaCustomDataSet& dataSet, std::string_view text);

// Appends the rows of a rows text to the dataset's rows, each with the next record id, and
// tells the index views and aggregates. Without a row list, one is made from the definition
// list and marked transient first. Parsing stops at a row whose text is "NULL"; an unfinished
// row at the end is dropped. Returns the number of rows appended.
// Raises EListError "List index out of bounds (%d)" when a byte or blob field names no value of
// its row; the rows before that row stay, the failing row is not stored.
std::size_t AppendRows(TRdaCustomDataSet& dataSet, std::string_view text,
                       const RowsProgress& progress = {});

// The same, for a rows text that arrives in pieces (a large reply still being received): each
// Feed stores the rows completed so far and keeps the unfinished row for the next piece; Finish
// ends the text. The rows, record ids, progress positions and errors are those of AppendRows
// over the whole text. After an error (Feed or Finish raised) the appender takes no more input.
// The rows of a long row are not parsed again for every piece: an unfinished row is retried
// only when it has doubled, so the cost stays linear in the text.
class TRowsAppender {
  public:
    explicit TRowsAppender(TRdaCustomDataSet& dataSet, RowsProgress progress = {});
    ~TRowsAppender();
    TRowsAppender(const TRowsAppender&) = delete;
    TRowsAppender& operator=(const TRowsAppender&) = delete;

    void Feed(std::string_view piece);
    // Reads what is left (an unfinished last row is dropped) and returns the rows appended.
    std::size_t Finish();

  private:
    class Sink;
    void ReadWindow(std::string_view window, bool last);
    void EndUpdate();

    TRdaCustomDataSet& dataSet_;
    RowsProgress progress_;
    std::unique_ptr<Sink> sink_;
    std::string carry_;         // the unfinished row so far
    std::size_t retryAt_ = 0;   // carry size at which the unfinished row is read again
    std::size_t consumed_ = 0;  // text bytes before carry_
    bool ended_ = false;        // "NULL" row seen, finished, or failed
    bool updating_ = false;
};

}  // namespace datasets
