/*
 * Stores rows in a chunked arena of fixed-size slots. Record ids are kept implicit, as slot plus a
 * base, until one id breaks that pattern. Row order is kept as the identity until the first insert
 * in the middle or delete. NewSlot hands out slots and reuses freed ones first. SetSlotRecordId
 * and LeaveIdentity switch to explicit tables only when they must, and each change goes through
 * them before the row is counted.
 */
#include "datasets/db_list.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "datasets/record_slots.h"
#include "platform/exception.h"

void TRdaDBList::UpdateRecordLength() {
    const int length = fieldList_.RecordSize();
    // A layout with the same length keeps the rows. Any other length needs an empty list, and
    // Clear then drops the chunks, whose stride was sized for the old length.
    if (length == recordLength_) return;
    if (slotsUsed_ != 0) {
        throw Exception("The record length of a row list cannot change while it holds rows");
    }
    Clear();
    recordLength_ = length;
}

void TRdaDBList::ComputeChunkGeometry() {
    // Example: a record length of 100 fits 10485 rows in a megabyte, which is rounded down to a
    // power of two: 8192 rows per chunk, shift 13, mask 8191. A record length of 0 uses stride 1,
    // giving shift 20.
    std::size_t rows = std::max<std::size_t>(1, kChunkBytes / Stride());
    chunkShift_ = 0;
    while ((std::size_t{2} << chunkShift_) <= rows) ++chunkShift_;
    chunkMask_ = (std::size_t{1} << chunkShift_) - 1;
}

std::int32_t TRdaDBList::SlotRecordId(TRdaRowSlot slot) const {
    if (implicitIds_) return static_cast<std::int32_t>(idBase_ + slot);
    return ids_[slot];
}

void TRdaDBList::SetSlotRecordId(TRdaRowSlot slot, std::int32_t recordId) {
    if (implicitIds_) {
        // The first id stored fixes the base: id 1 in slot 0 gives base 1.
        if (!idBaseSet_) {
            idBase_ = static_cast<std::int64_t>(recordId) - slot;
            idBaseSet_ = true;
        }
        if (idBase_ + slot == recordId) return;
        // Example: ids 1, 2, 3 in slots 0 to 2, then id 10 in slot 3. The table is filled with 1,
        // 2, 3, 4 for every slot handed out, the current one included, and slot 3 is then set to
        // 10.
        ids_.resize(slotsUsed_);
        for (std::uint32_t i = 0; i < slotsUsed_; ++i) {
            ids_[i] = static_cast<std::int32_t>(idBase_ + i);
        }
        implicitIds_ = false;
    }
    if (slot >= ids_.size()) ids_.resize(static_cast<std::size_t>(slot) + 1);
    ids_[slot] = recordId;
}

TRdaRowSlot TRdaDBList::NewSlot() {
    // Freed slots are reused last-freed first, so replacing rows does not grow the arena.
    if (!freeSlots_.empty()) {
        const TRdaRowSlot slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    if (slotsUsed_ == std::numeric_limits<std::uint32_t>::max()) {
        throw Exception("Too many rows in one dataset");
    }
    if (chunks_.empty()) ComputeChunkGeometry();
    const std::size_t fullRows = chunkMask_ + 1;
    const std::size_t slot = slotsUsed_;
    const std::size_t chunk = slot >> chunkShift_;
    if (chunk == 0) {
        // Chunk 0 starts at 8 rows and doubles, copying the rows so far, when the next slot
        // reaches its capacity. At 8192 rows per chunk it grows 8, 16 and so on up to 8192, and
        // slot 8192 then opens chunk 1 at full size. Each growth moves every image in chunk 0.
        if (chunks_.empty() || slot == firstChunkRows_) {
            // The first chunk doubles until it is full, so a small dataset stays small.
            const std::size_t rows = chunks_.empty() ? std::min<std::size_t>(8, fullRows)
                                                     : std::min(fullRows, firstChunkRows_ * 2);
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(rows * Stride());
            if (!chunks_.empty()) std::memcpy(bigger.get(), chunks_[0].get(), slot * Stride());
            if (chunks_.empty()) {
                chunks_.push_back(std::move(bigger));
            } else {
                chunks_[0] = std::move(bigger);
            }
            firstChunkRows_ = rows;
        }
    } else if (chunk == chunks_.size()) {
        chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(fullRows * Stride()));
    }
    ++slotsUsed_;
    return static_cast<TRdaRowSlot>(slot);
}

TRdaRowSlot TRdaDBList::AppendZero(std::int32_t recordId) {
    const TRdaRowSlot slot = NewSlot();
    SetSlotRecordId(slot, recordId);
    std::memset(SlotBytes(slot), 0, static_cast<std::size_t>(recordLength_));
    // In identity order a row's position is its slot, so no order entry is needed.
    if (!identity_) order_.push_back(slot);
    ++count_;
    return slot;
}

TRdaRowSlot TRdaDBList::Append(std::int32_t recordId, std::string_view image) {
    const TRdaRowSlot slot = NewSlot();
    SetSlotRecordId(slot, recordId);
    datasets::slots::Put(SlotBytes(slot), static_cast<std::size_t>(recordLength_),
                         reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
    if (!identity_) order_.push_back(slot);
    ++count_;
    return slot;
}

void TRdaDBList::LeaveIdentity() {
    if (!identity_) return;
    order_.resize(count_);
    for (std::uint32_t i = 0; i < count_; ++i) order_[i] = i;
    identity_ = false;
}

TRdaRowSlot TRdaDBList::Insert(int position, std::int32_t recordId, std::string_view image) {
    if (position < 0 || position > Count()) {
        throw Exception("Row position " + std::to_string(position) + " out of range");
    }
    // Inserting at the end is an append, which keeps the identity order.
    if (position == Count()) return Append(recordId, image);
    LeaveIdentity();
    const TRdaRowSlot slot = NewSlot();
    SetSlotRecordId(slot, recordId);
    datasets::slots::Put(SlotBytes(slot), static_cast<std::size_t>(recordLength_),
                         reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
    order_.insert(order_.begin() + position, slot);
    ++count_;
    return slot;
}

void TRdaDBList::Delete(int position) {
    if (position < 0 || position >= Count()) {
        throw Exception("Row position " + std::to_string(position) + " out of range");
    }
    // The cheap path holds only while slots are exactly positions 0 .. count - 1 with none free.
    // The last slot is then simply handed out again by the next NewSlot.
    if (identity_ && position == Count() - 1 && freeSlots_.empty() &&
        static_cast<std::uint32_t>(position) == slotsUsed_ - 1) {
        // Dropping the last appended row keeps the cheap identity order.
        --slotsUsed_;
        --count_;
        return;
    }
    LeaveIdentity();
    // The freed slot's image stays in its chunk until NewSlot hands the slot out again.
    freeSlots_.push_back(order_[static_cast<std::size_t>(position)]);
    order_.erase(order_.begin() + position);
    --count_;
}

void TRdaDBList::Clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    firstChunkRows_ = 0;
    slotsUsed_ = 0;
    freeSlots_.clear();
    freeSlots_.shrink_to_fit();
    order_.clear();
    order_.shrink_to_fit();
    count_ = 0;
    identity_ = true;
    implicitIds_ = true;
    idBaseSet_ = false;
    idBase_ = 0;
    ids_.clear();
    ids_.shrink_to_fit();
}

void TRdaDBList::Reserve(int rows) {
    // Only the list of chunk pointers is reserved; row memory is still allocated a chunk at a time
    // as rows arrive.
    if (rows <= 0) return;
    if (chunks_.empty()) ComputeChunkGeometry();
    const std::size_t total = slotsUsed_ + static_cast<std::size_t>(rows);
    chunks_.reserve((total >> chunkShift_) + 1);
}

int TRdaDBList::IndexOfRecordId(std::int32_t recordId) const {
    // With ids 1, 2, 3 appended in order, id 2 is found at position 1 at once. Any other layout
    // falls back to a linear scan.
    const std::int64_t guess = static_cast<std::int64_t>(recordId) - 1;
    if (guess >= 0 && guess < Count() && RecordId(static_cast<int>(guess)) == recordId) {
        return static_cast<int>(guess);
    }
    for (int i = 0; i < Count(); ++i) {
        if (RecordId(i) == recordId) return i;
    }
    return -1;
}

int TRdaDBList::PositionOfSlot(TRdaRowSlot slot) const {
    if (identity_) return slot < count_ ? static_cast<int>(slot) : -1;
    const auto it = std::find(order_.begin(), order_.end(), slot);
    return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

std::size_t TRdaDBList::ArenaBytes() const {
    const std::size_t table = ids_.capacity() * sizeof(std::int32_t);
    if (chunks_.empty()) return table;
    // The first chunk counts at its current capacity and each later chunk at full size. The order
    // and free-slot vectors are not counted.
    const std::size_t full = (chunkMask_ + 1) * Stride();
    return firstChunkRows_ * Stride() + (chunks_.size() - 1) * full + table;
}
