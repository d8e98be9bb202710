#pragma once
// The open results of one client connection, by cursor id, so that a result can be fetched in
// packets. Safe to use from several threads.
//
// After each packet of a result that has more rows, the next packet of the same size is read on
// a thread of its own while the client is busy with the one before, so that the client's next
// request is answered from rows already read. The answer is byte for byte what a read at request
// time gives, whatever size the request asks for (see PreparedRows).
#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "dataserver/result_cursor.h"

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

    // How many results at most have a packet read ahead (or being read) at one time. Each holds
    // one packet at most, so this bounds the memory a client's unasked packets take.
    static constexpr int kMaxPreparedPackets = 4;
    // Off: every packet is read when it is asked for.
    void SetPacketsAhead(bool on) { packets_ahead_ = on; }
    bool PacketsAhead() const { return packets_ahead_; }

    // Keeps an open result for the dataset `object_id` under a new positive cursor id and returns
    // it. A result the same dataset still held is released first: the client replaces its rows
    // with every new result, so the old cursor can never be asked for again. `next_rows` is the
    // size of the packet the client was sent; the next one of that size (and within
    // max_text_bytes, as NextPacket would read it) is read ahead.
    int Add(int object_id, std::unique_ptr<ResultCursor> cursor, int next_rows = 0,
            std::size_t max_text_bytes = ResultCursor::kUnlimitedText);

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
    // Results whose next packet is read ahead or being read now.
    int PreparedPackets() const { return prepared_->load(); }

  private:
    struct Slot;
    struct Entry {
        int cursor_id;
        int object_id;
        // Each cursor has its own lock, so one slow packet does not hold up the whole table.
        std::shared_ptr<Slot> slot;
    };

    std::list<Entry>::iterator FindLocked(int cursor_id);
    // Moves the dataset's cursors to `dropped`, their reading ahead told to stop; the caller
    // frees them once the lock is released.
    void MoveEntriesOfLocked(int object_id, std::list<Entry>& dropped);
    int NextIdLocked();
    // Starts reading the next packet of `rows` rows; does nothing when packets are not read
    // ahead or enough are already.
    void Prepare(const std::shared_ptr<Slot>& slot, int rows, std::size_t max_text_bytes);

    mutable std::mutex mutex_;
    // Most recently used first.
    std::list<Entry> entries_;
    size_t capacity_;
    int last_id_ = 0;
    std::atomic<bool> packets_ahead_{true};
    // Shared with the slots, which may outlive their entry while a packet is being answered.
    std::shared_ptr<std::atomic<int>> prepared_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace server
