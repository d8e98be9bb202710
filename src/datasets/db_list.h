#pragma once
// TRdaDBList: the rows of an in-memory dataset and the field layout their record images follow.
//
// Rows live in fixed-size slots of a chunked arena: each slot holds the row's record image,
// nothing else. Record ids are not stored while they follow the slots (each row appended with
// the id after the one before, as a query result is); the first row that breaks the pattern
// gives the list an id table. A full chunk is followed by a new one, so appending costs no
// allocation per row and never copies the rows stored so far (only the first chunk grows in
// place while the list is small), and a result of a million rows takes little more than a million
// images. Slot numbers are stable: a row keeps its slot until it is deleted, which lets index
// views refer to rows by slot. Pointers and views into images are valid until the next change.
//
// The row-list order (the order rows were added, or inserted at a position) is the identity on
// slots as long as rows are only appended; the first insert in the middle or delete switches to
// an explicit order vector of slot numbers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "datasets/field_list.h"

// A stable reference to a stored row.
using TRdaRowSlot = std::uint32_t;

class TRdaDBList {
  public:
    TRdaDBList() = default;
    TRdaDBList(const TRdaDBList&) = delete;
    TRdaDBList& operator=(const TRdaDBList&) = delete;

    // The field layout. After changing it, call UpdateRecordLength (rows must be empty then).
    TRdaFieldList& FieldList() { return fieldList_; }
    const TRdaFieldList& FieldList() const { return fieldList_; }

    // Length of every record image of this list.
    int RecordLength() const { return recordLength_; }
    // Takes the record length from the layout. Throws Exception while rows are stored with
    // another length.
    void UpdateRecordLength();

    // ---- rows in row-list order ----
    int Count() const { return static_cast<int>(count_); }
    bool Empty() const { return count_ == 0; }
    TRdaRowSlot SlotAt(int position) const {
        return identity_ ? static_cast<TRdaRowSlot>(position)
                         : order_[static_cast<std::size_t>(position)];
    }
    std::int32_t RecordId(int position) const { return SlotRecordId(SlotAt(position)); }
    std::string_view Image(int position) const { return SlotImage(SlotAt(position)); }
    std::uint8_t* MutableImage(int position) { return MutableSlotImage(SlotAt(position)); }

    // ---- rows by slot ----
    std::int32_t SlotRecordId(TRdaRowSlot slot) const;
    std::string_view SlotImage(TRdaRowSlot slot) const {
        return {reinterpret_cast<const char*>(SlotBytes(slot)),
                static_cast<std::size_t>(recordLength_)};
    }
    std::uint8_t* MutableSlotImage(TRdaRowSlot slot) { return SlotBytes(slot); }

    // ---- changes ----
    // Stores a row at the end. An image shorter than the record length is zero-filled, a longer
    // one cut. Returns the row's slot.
    TRdaRowSlot Append(std::int32_t recordId, std::string_view image);
    // Stores a row with an all-zero image at the end (for loaders that fill it in place).
    TRdaRowSlot AppendZero(std::int32_t recordId);
    // Stores a row before `position` (0 .. Count()).
    TRdaRowSlot Insert(int position, std::int32_t recordId, std::string_view image);
    // Removes the row at `position`.
    void Delete(int position);
    // Removes every row and returns the arena's memory.
    void Clear();
    // Room for `rows` more rows without further chunk-list growth (a hint).
    void Reserve(int rows);

    // ---- search ----
    // Row-list position of the row with that record id, or -1. The row at position id - 1 is
    // tried first (where it stands when rows were only appended), then the list from the front.
    int IndexOfRecordId(std::int32_t recordId) const;
    // Row-list position of a slot, or -1.
    int PositionOfSlot(TRdaRowSlot slot) const;

    // Bytes held by the arena and the id table (for memory checks).
    std::size_t ArenaBytes() const;

  private:
    // Target size of one arena chunk: big enough that the chunk list stays short, small enough
    // that the unused tail of the last chunk does not matter.
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    std::size_t Stride() const {
        return std::max<std::size_t>(1, static_cast<std::size_t>(recordLength_));
    }
    std::uint8_t* SlotBytes(TRdaRowSlot slot) const {
        return chunks_[slot >> chunkShift_].get() + (slot & chunkMask_) * Stride();
    }
    TRdaRowSlot NewSlot();
    void SetSlotRecordId(TRdaRowSlot slot, std::int32_t recordId);
    void LeaveIdentity();
    void ComputeChunkGeometry();

    TRdaFieldList fieldList_;
    int recordLength_ = 0;

    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::size_t firstChunkRows_ = 0;  // capacity of chunk 0, which grows up to a full chunk
    unsigned chunkShift_ = 0;
    std::size_t chunkMask_ = 0;
    std::uint32_t slotsUsed_ = 0;  // slots handed out, including freed ones
    std::vector<TRdaRowSlot> freeSlots_;

    // Record ids: slot + idBase_ while implicitIds_, else the table.
    bool implicitIds_ = true;
    bool idBaseSet_ = false;
    std::int64_t idBase_ = 0;
    std::vector<std::int32_t> ids_;

    std::uint32_t count_ = 0;
    bool identity_ = true;
    std::vector<TRdaRowSlot> order_;
};
