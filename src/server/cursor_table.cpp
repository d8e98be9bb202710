/*
 * Keeps the open result cursors in a list with the most recently used entry at the front, bounded
 * by a capacity. Add drops a data set's earlier cursors and evicts entries from the back.
 * NextPacket reads one packet under the cursor's own mutex and releases the cursor once it is
 * exhausted or a read fails. Removed entries are spliced into a local list, so their cursors are
 * destroyed after mutex_ is released.
 */
#include "server/cursor_table.h"

#include <limits>
#include <string>

namespace server {

// A capacity of 0 is raised to 1, so Add always has room for the new cursor.
CursorTable::CursorTable(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

CursorTable::~CursorTable() = default;

std::list<CursorTable::Entry>::iterator CursorTable::FindLocked(int cursor_id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->cursor_id == cursor_id) return it;
    }
    return entries_.end();
}

int CursorTable::NextIdLocked() {
    // Ids stay positive: a positive packet code is what tells the client more rows can follow.
    do {
        // Wraps from the int maximum back to 1 and skips any id still in the table.
        last_id_ = last_id_ == std::numeric_limits<int>::max() ? 1 : last_id_ + 1;
    } while (FindLocked(last_id_) != entries_.end());
    return last_id_;
}

int CursorTable::Add(int object_id, std::unique_ptr<ResultCursor> cursor) {
    // Declared before the lock_guard, so it is destroyed after the lock is released.
    std::list<Entry> dropped;  // freed after the lock is released
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        // Removes the cursors this object id already has in the table.
        if (it->object_id == object_id) dropped.splice(dropped.end(), entries_, it);
        it = next;
    }
    while (entries_.size() >= capacity_) dropped.splice(dropped.end(), entries_, --entries_.end());
    int id = NextIdLocked();
    entries_.push_front(Entry{id, object_id, std::make_shared<std::mutex>(),
                              std::shared_ptr<ResultCursor>(std::move(cursor))});
    return id;
}

RowsPacket CursorTable::NextPacket(int cursor_id, int max_rows, std::size_t max_text_bytes) {
    std::shared_ptr<std::mutex> busy;
    std::shared_ptr<ResultCursor> cursor;
    {
        std::lock_guard lock(mutex_);
        auto it = FindLocked(cursor_id);
        if (it == entries_.end()) {
            throw ESqlError("The cursor " + std::to_string(cursor_id) +
                            " is not open; run the query again");
        }
        // Marks the entry as most recently used; a list splice keeps the iterator valid.
        entries_.splice(entries_.begin(), entries_, it);
        // These copies keep the mutex and cursor alive if another thread releases the entry during
        // the read.
        busy = it->busy;
        cursor = it->cursor;
    }

    RowsPacket packet;
    bool more = false;
    {
        // Reads of one cursor are serialised, while other cursors need mutex_ only for the lookup.
        std::lock_guard cursor_lock(*busy);
        // Another thread may have read the last packet while this one waited.
        if (!cursor->HasRow()) {
            throw ESqlError("The cursor " + std::to_string(cursor_id) +
                            " is not open; run the query again");
        }
        RowsTextWriter writer;
        try {
            more = cursor->ReadRows(writer, max_rows, max_text_bytes);
        } catch (...) {
            // A failed read removes the cursor before the exception goes on.
            Release(cursor_id);
            throw;
        }
        packet.row_count = writer.RowCount();
        packet.rows_text = writer.Take();
    }
    // -1 means more rows follow, and -2 marks the last packet.
    packet.packet_code = more ? -1 : -2;
    if (!more) Release(cursor_id);
    return packet;
}

bool CursorTable::Release(int cursor_id) {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    auto it = FindLocked(cursor_id);
    if (it == entries_.end()) return false;
    dropped.splice(dropped.end(), entries_, it);
    return true;
}

int CursorTable::ReleaseForDataSet(int object_id) {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (it->object_id == object_id) dropped.splice(dropped.end(), entries_, it);
        it = next;
    }
    // The number of cursors removed; 0 when the object id had none.
    return static_cast<int>(dropped.size());
}

void CursorTable::Clear() {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    // Empties the table in one step; the old entries die with dropped after the lock is released.
    dropped.swap(entries_);
}

bool CursorTable::Contains(int cursor_id) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.cursor_id == cursor_id) return true;
    }
    return false;
}

size_t CursorTable::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace server
