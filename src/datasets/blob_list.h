#pragma once
// The blob store of a dataset: the values of blob-type fields, kept outside the record images.
// A blob field's slot holds the 32-bit id of its entry here (0 and a clear bit when null).
//
// Ids are handed out from a counter: a new entry takes the counter plus one (moved one further
// when that equals the id of the last entry), so a fresh store gives 1, 2, 3, ... A store read
// from a stream is rebuilt with Clear and AddLoaded; its counter then stands at the highest id
// read plus one, and the next new entry gets the id after that.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct TRdaBlobItem {
    std::int32_t Id = 0;
    std::int32_t FieldNumber = 0;  // 1-based number of the field the value belongs to
    std::string Data;
};

class TRdaBlobList {
  public:
    // Stores a new value for field `fieldNumber` and returns its id. Throws Exception when the
    // 32-bit ids are used up.
    std::int32_t Add(std::int32_t fieldNumber, std::string data);

    // Appends an entry read from a stream, keeping its id, and raises the counter to id + 1
    // when it is below that. Call Clear first to load a whole store.
    void AddLoaded(std::int32_t id, std::int32_t fieldNumber, std::string data);

    // The entry with that id (the first one, should a stream carry an id twice); null if none.
    // The pointer is valid until the store next changes.
    const TRdaBlobItem* Find(std::int32_t id) const;
    TRdaBlobItem* Find(std::int32_t id);

    // Frees the entry with that id (when a row is deleted); false when there is none.
    bool Remove(std::int32_t id);

    // Removes every entry and resets the counter, as in a fresh store.
    void Clear();

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // Entries in the order they were added (the order a stream stores them in).
    const TRdaBlobItem& operator[](int index) const;
    std::vector<TRdaBlobItem>::const_iterator begin() const { return items_.begin(); }
    std::vector<TRdaBlobItem>::const_iterator end() const { return items_.end(); }

    // The last id handed out, or the highest id loaded plus one.
    std::int64_t Counter() const { return counter_; }
    // Puts the counter back to a value read from Counter() before values were added and removed
    // again, so that taking them back leaves no trace in later ids.
    void RestoreCounter(std::int64_t counter) { counter_ = counter; }

  private:
    void Index(std::size_t position);

    std::vector<TRdaBlobItem> items_;
    std::unordered_map<std::int32_t, std::size_t> positions_;  // id -> first entry with it
    // Wider than an id so that a loaded id of INT32_MAX cannot wrap it.
    std::int64_t counter_ = 0;
};
