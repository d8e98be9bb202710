/*
 * Serves a PostgreSQL cursor's rows to the query layer one batch at a time, keeping the current
 * batch and stepping row_ through it. Next moves to the next row and asks the session for another
 * batch when the current one is used up. It closes the cursor once a short or empty batch shows
 * the end. Fields and WriteRow read the current batch, and WriteRow decodes each value as binary
 * or text according to how that batch arrived. The generation number goes with every Fetch and
 * Close, so the session can refuse a cursor whose transaction has already ended.
 */
#include "dataserver/pg_cursor_rows.h"

#include "dataserver/pg_binary_values.h"
#include "dataserver/pg_column_values.h"
#include "dataserver/pg_session.h"

namespace server {

// PgSession::Start fetches the first batch in text form, so batch_binary_ is taken from the result
// itself and not from binary.
PgCursorRows::PgCursorRows(std::shared_ptr<PgSession> session, std::string cursor, int generation,
                           PgResult first, int batch_rows, bool binary)
    : session_(std::move(session)),
      cursor_(std::move(cursor)),
      generation_(generation),
      batch_(std::move(first)),
      batch_rows_(batch_rows),
      binary_(binary),
      batch_binary_(PQbinaryTuples(batch_.get()) != 0),
      rows_in_batch_(PQntuples(batch_.get())) {
    // Column kinds are worked out once, from the first batch; every later batch of the same cursor
    // has the same columns.
    const int count = PQnfields(batch_.get());
    kinds_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        kinds_.push_back(PgColumnFromType(PQftype(batch_.get(), i), PQfmod(batch_.get(), i)).kind);
    }
}

PgCursorRows::~PgCursorRows() {
    CloseCursor();
}

void PgCursorRows::CloseCursor() {
    if (!open_) return;
    open_ = false;
    session_->Close(cursor_, generation_);
}

// row_ starts at -1, so the first call lands on row 0. With batch_rows_ 100 and a batch of 37
// rows, the 38th call closes the cursor without fetching again.
bool PgCursorRows::Next(const std::atomic<bool>*) {
    if (++row_ < rows_in_batch_) return true;
    if (!open_) return false;
    if (rows_in_batch_ < batch_rows_) {
        CloseCursor();
        return false;
    }
    try {
        batch_ = session_->Fetch(cursor_, generation_, binary_);
    } catch (...) {
        open_ = false;  // the session ended the transaction, and the cursor with it
        rows_in_batch_ = 0;
        throw;
    }
    // This is read again for each batch, since the first batch is text while later ones follow
    // binary_.
    rows_in_batch_ = PQntuples(batch_.get());
    batch_binary_ = PQbinaryTuples(batch_.get()) != 0;
    row_ = 0;
    if (rows_in_batch_ > 0) return true;
    CloseCursor();
    return false;
}

// A result describes its columns even with zero rows, so this works without a row; a missing name
// becomes empty.
std::vector<FieldSpec> PgCursorRows::Fields(bool) {
    std::vector<FieldSpec> fields;
    const int count = PQnfields(batch_.get());
    fields.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = PQfname(batch_.get(), i);
        fields.push_back(
            FieldSpec{name ? name : "",
                      PgColumnFromType(PQftype(batch_.get(), i), PQfmod(batch_.get(), i)).column});
    }
    return fields;
}

// Needs a prior Next that returned true, since row_ indexes into batch_.
void PgCursorRows::WriteRow(RowsTextWriter& out, const std::vector<FieldSpec>& fields) {
    PGresult* batch = batch_.get();
    const int count = static_cast<int>(fields.size());
    for (int i = 0; i < count; ++i) {
        if (PQgetisnull(batch, row_, i)) {
            out.Null();
            continue;
        }
        const std::string_view value(PQgetvalue(batch, row_, i),
                                     static_cast<size_t>(PQgetlength(batch, row_, i)));
        if (batch_binary_) {
            WritePgBinaryValue(out, fields[static_cast<size_t>(i)], kinds_[static_cast<size_t>(i)],
                               value);
        } else {
            WritePgValue(out, fields[static_cast<size_t>(i)], kinds_[static_cast<size_t>(i)],
                         value);
        }
    }
}

}  // namespace server
