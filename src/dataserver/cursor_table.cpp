#include "dataserver/cursor_table.h"

#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "dataserver/prepared_rows.h"
#include "platform/event_trace.h"

namespace server {

// One open result and the packet read ahead of it. `prepared` belongs to `reader` until that
// thread is joined; everything else is used under `busy`.
struct CursorTable::Slot {
    Slot(std::unique_ptr<ResultCursor> result, std::shared_ptr<std::atomic<int>> prepared_count)
        : cursor(std::move(result)), count(std::move(prepared_count)) {}
    ~Slot() {
        stop = true;
        Join();
        Uncount();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    void Join() {
        if (reader.joinable()) reader.join();
    }
    void Uncount() {
        if (counted) --*count;
        counted = false;
    }

    std::mutex busy;
    std::unique_ptr<ResultCursor> cursor;
    std::optional<PreparedRows> prepared;
    std::thread reader;
    // Set when the result is released: a packet being read ahead ends at its next batch.
    std::atomic<bool> stop{false};
    bool counted = false;
    std::shared_ptr<std::atomic<int>> count;
};

namespace {

[[noreturn]] void ThrowNotOpen(int cursor_id) {
    throw ESqlError("The cursor " + std::to_string(cursor_id) +
                    " is not open; run the query again");
}

}  // namespace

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
        last_id_ = last_id_ == std::numeric_limits<int>::max() ? 1 : last_id_ + 1;
    } while (FindLocked(last_id_) != entries_.end());
    return last_id_;
}

void CursorTable::Prepare(const std::shared_ptr<Slot>& slot, int rows, std::size_t max_text_bytes) {
    if (!packets_ahead_ || rows <= 0 || slot->stop || !slot->cursor->HasRow()) return;
    int now = prepared_->load();
    do {
        if (now >= kMaxPreparedPackets) return;
    } while (!prepared_->compare_exchange_weak(now, now + 1));
    slot->counted = true;
    Slot* target = slot.get();
    try {
        // The slot joins the thread before it goes away, so the raw pointer stays valid.
        slot->reader = std::thread([target, rows, max_text_bytes] {
            platform::TracePacketsEvent("server read ahead begins");
            target->prepared =
                PreparedRows::Read(*target->cursor, rows, max_text_bytes, &target->stop);
            platform::TracePacketsEvent("server read ahead ends");
        });
    } catch (const std::system_error&) {
        slot->Uncount();  // no thread to spare: the packet is read when it is asked for
    }
}

int CursorTable::Add(int object_id, std::unique_ptr<ResultCursor> cursor, int next_rows,
                     std::size_t max_text_bytes) {
    std::list<Entry> dropped;  // freed after the lock is released
    auto slot = std::make_shared<Slot>(std::move(cursor), prepared_);
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        MoveEntriesOfLocked(object_id, dropped);
        while (entries_.size() >= capacity_) {
            entries_.back().slot->stop = true;
            dropped.splice(dropped.end(), entries_, --entries_.end());
        }
        id = NextIdLocked();
        entries_.push_front(Entry{id, object_id, slot});
    }
    std::lock_guard busy(slot->busy);
    Prepare(slot, next_rows, max_text_bytes);
    return id;
}

RowsPacket CursorTable::NextPacket(int cursor_id, int max_rows, std::size_t max_text_bytes) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        auto it = FindLocked(cursor_id);
        if (it == entries_.end()) ThrowNotOpen(cursor_id);
        entries_.splice(entries_.begin(), entries_, it);
        slot = it->slot;
    }

    RowsPacket packet;
    bool more = false;
    {
        std::lock_guard busy(slot->busy);
        platform::TracePacketsEvent("server request");
        slot->Join();
        if (slot->prepared && slot->prepared->Empty()) {
            slot->prepared.reset();
            slot->Uncount();
        }
        ResultCursor& cursor = *slot->cursor;
        // Another thread may have read the last packet while this one waited.
        if (!slot->prepared && !cursor.HasRow()) ThrowNotOpen(cursor_id);
        try {
            RowsTextWriter writer;
            if (slot->prepared) {
                PreparedRows::Packet taken = slot->prepared->Take(max_rows, max_text_bytes);
                writer.Continue(std::move(taken.text), taken.rows);
                if (slot->prepared->Empty()) {
                    slot->prepared.reset();
                    slot->Uncount();
                }
            }
            if (slot->prepared) {
                more = true;  // the request ended inside the rows read ahead
            } else if (cursor.HasRow() && (max_rows <= 0 || writer.RowCount() < max_rows)) {
                // Nothing was read ahead, or less than this request asks for: the rest now, in
                // the same text and within the same byte limit.
                more = cursor.ReadRows(writer, max_rows <= 0 ? 0 : max_rows - writer.RowCount(),
                                       max_text_bytes);
            } else {
                more = cursor.HasRow();
            }
            packet.row_count = writer.RowCount();
            packet.rows_text = writer.Take();
        } catch (...) {
            Release(cursor_id);
            throw;
        }
        if (more && !slot->prepared) Prepare(slot, max_rows, max_text_bytes);
    }
    platform::TracePacketsEvent("server packet ready");
    packet.packet_code = more ? -1 : -2;
    if (!more) Release(cursor_id);
    return packet;
}

bool CursorTable::Release(int cursor_id) {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    auto it = FindLocked(cursor_id);
    if (it == entries_.end()) return false;
    it->slot->stop = true;
    dropped.splice(dropped.end(), entries_, it);
    return true;
}

int CursorTable::ReleaseForDataSet(int object_id) {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    MoveEntriesOfLocked(object_id, dropped);
    return static_cast<int>(dropped.size());
}

void CursorTable::MoveEntriesOfLocked(int object_id, std::list<Entry>& dropped) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (it->object_id == object_id) {
            it->slot->stop = true;
            dropped.splice(dropped.end(), entries_, it);
        }
        it = next;
    }
}

void CursorTable::Clear() {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) entry.slot->stop = true;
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
