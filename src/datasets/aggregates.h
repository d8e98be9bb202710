#pragma once
// Aggregates of an in-memory dataset: SUM, AVG, COUNT, MIN or MAX of one field over the rows.
//
// Values are computed on demand over every row of the attached row list and cached until the
// rows change. Grouping by an index level is kept as a setting (IndexName, Level) for the
// dataset stream; the value is always taken over all rows.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/param_value.h"
#include "datasets/db_list.h"

enum TRdaAggKind { akSum, akAvg, akCount, akMin, akMax };

class TRdaAggregate {
  public:
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // Empty for a count of rows.
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(std::string name);
    TRdaAggKind AggKind() const { return kind_; }
    void SetAggKind(TRdaAggKind kind);
    const std::string& IndexName() const { return indexName_; }
    void SetIndexName(std::string name) { indexName_ = std::move(name); }
    int Level() const { return level_; }
    void SetLevel(int level) { level_ = level; }
    bool Active() const { return active_; }
    void SetActive(bool active);

    // "SUM(FIELD)", "COUNT(*)" ...: the text shown when the aggregate has no name of its own.
    std::string DefaultDisplayText() const;
    // The name, or the default display text when there is none.
    std::string DisplayName() const { return name_.empty() ? DefaultDisplayText() : name_; }

    // Looks the field up in the layout; returns false when the name is not a layout field (a
    // count with an empty field name needs none).
    bool Bind(const TRdaDBList& rows);
    bool Bound() const { return bound_; }

    // Null for an inactive or unbound aggregate, or when no row has a value (COUNT gives 0).
    Variant Value(const TRdaDBList& rows) const;
    void Invalidate() { cached_.reset(); }

  private:
    std::string name_, fieldName_, indexName_;
    TRdaAggKind kind_ = akSum;
    int level_ = 0;
    bool active_ = true;
    bool bound_ = false;
    int field_ = -1;  // 0-based layout field, -1 for COUNT(*)
    mutable std::optional<Variant> cached_;
};

class TRdaAggregates {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    TRdaAggregate& operator[](int index) const { return *items_[static_cast<std::size_t>(index)]; }
    TRdaAggregate& Add();
    void Clear() { items_.clear(); }
    TRdaAggregate* Find(std::string_view name) const;

    // Whether aggregates are computed at all (the default); stored in dataset streams.
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }

    // The rows changed: every cached value is dropped.
    void RowsChanged();
    // Binds every aggregate to the layout; returns the first field name not found, or "".
    std::string BindAll(const TRdaDBList& rows);

  private:
    std::vector<std::unique_ptr<TRdaAggregate>> items_;
    bool active_ = true;
};
