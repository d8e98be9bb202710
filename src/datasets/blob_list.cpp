/*
 * Keeps blob entries in a vector in the order they were added, plus a hash map from each id to the
 * position of the first entry with that id. Add, AddLoaded, Remove and Clear each update both
 * together. Add draws ids from the counter, AddLoaded keeps the ids read from a stream, and Remove
 * shifts the later positions down.
 */
#include "datasets/blob_list.h"

#include <limits>
#include <utility>

#include "platform/exception.h"

std::int32_t TRdaBlobList::Add(std::int32_t fieldNumber, std::string data) {
    std::int64_t next = counter_ + 1;
    // Only the last entry is checked: a counter restored to 4 with a last id of 5 gives 6.
    if (!items_.empty() && next == items_.back().Id) ++next;
    // The check is done in 64 bits before narrowing, so INT32_MAX is the last id handed out.
    if (next > std::numeric_limits<std::int32_t>::max()) {
        throw Exception("Blob store is full: no blob id left");
    }
    counter_ = next;
    items_.push_back({static_cast<std::int32_t>(next), fieldNumber, std::move(data)});
    Index(items_.size() - 1);
    return static_cast<std::int32_t>(next);
}

void TRdaBlobList::AddLoaded(std::int32_t id, std::int32_t fieldNumber, std::string data) {
    items_.push_back({id, fieldNumber, std::move(data)});
    Index(items_.size() - 1);
    // Loading ids 3 and 9 leaves the counter at 10, so the next Add gives 11.
    if (counter_ < std::int64_t{id} + 1) counter_ = std::int64_t{id} + 1;
}

void TRdaBlobList::Index(std::size_t position) {
    // try_emplace keeps an existing mapping, so a repeated id stays mapped to its first entry.
    positions_.try_emplace(items_[position].Id, position);
}

const TRdaBlobItem* TRdaBlobList::Find(std::int32_t id) const {
    const auto it = positions_.find(id);
    // The pointer goes into items_, so a later push_back or erase can invalidate it.
    return it == positions_.end() ? nullptr : &items_[it->second];
}

TRdaBlobItem* TRdaBlobList::Find(std::int32_t id) {
    const auto it = positions_.find(id);
    return it == positions_.end() ? nullptr : &items_[it->second];
}

bool TRdaBlobList::Remove(std::int32_t id) {
    const auto it = positions_.find(id);
    if (it == positions_.end()) return false;
    const std::size_t position = it->second;
    positions_.erase(it);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    // Entries behind it moved one place forward; an id a stream carried twice now finds its
    // next entry.
    for (std::size_t i = position; i < items_.size(); ++i) {
        const auto [entry, inserted] = positions_.try_emplace(items_[i].Id, i);
        // Only mappings that pointed at the shifted slot i + 1 are moved; ids whose first entry
        // lies before the removed one keep their mapping.
        if (!inserted && entry->second == i + 1) entry->second = i;
    }
    return true;
}

void TRdaBlobList::Clear() {
    items_.clear();
    positions_.clear();
    // With the counter at 0, the next Add gives 1.
    counter_ = 0;
}

const TRdaBlobItem& TRdaBlobList::operator[](int index) const {
    if (index < 0 || index >= Count()) {
        throw Exception("Blob index " + std::to_string(index) + " out of range");
    }
    return items_[static_cast<std::size_t>(index)];
}
