#pragma once
// The open results of one client connection, by cursor id, so that a result can be fetched in
// packets. Safe to use from several threads.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "server/result_cursor.h"

namespace server {

class CursorTable {
  public:
    // At most `capacity` results stay open; opening one more drops the one used longest ago.
    // Each open result pins a statement (and a read transaction), so a client that never
    // releases its cursors must not be able to pile them up.
    explicit CursorTable(size_t capacity = 32);
    ~CursorTable();
    CursorTable(const CursorTable&) = delete;
    CursorTable& operator=(const CursorTable&) = delete;

    // Keeps an open result for the dataset `object_id` under a new positive cursor id and returns
    // it. A result the same dataset still held is released first: the client replaces its rows
    // with every new result, so the old cursor can never be asked for again.
    int Add(int object_id, std::unique_ptr<ResultCursor> cursor);

    // The next packet of the cursor: up to max_rows rows (all that remain when max_rows <= 0)
    // whose text stays within max_text_bytes, with code -1 while rows remain and -2 for the last
    // packet, after which the cursor is gone. Throws ESqlError when the id names no open cursor,
    // or when reading fails (the cursor is released then too).
    RowsPacket NextPacket(int cursor_id, int max_rows,
                          std::size_t max_text_bytes = ResultCursor::kUnlimitedText);

    // Frees one cursor; false when the id names none.
    bool Release(int cursor_id);
    // Frees the cursors of a dataset; returns how many there were.
    int ReleaseForDataSet(int object_id);
    void Clear();

    bool Contains(int cursor_id) const;
    size_t Size() const;

  private:
    struct Entry {
        int cursor_id;
        int object_id;
        // Each cursor has its own lock, so one slow packet does not hold up the whole table.
        std::shared_ptr<std::mutex> busy;
        std::shared_ptr<ResultCursor> cursor;
    };

    std::list<Entry>::iterator FindLocked(int cursor_id);
    int NextIdLocked();

    mutable std::mutex mutex_;
    // Most recently used first.
    std::list<Entry> entries_;
    size_t capacity_;
    int last_id_ = 0;
};

}  // namespace server
