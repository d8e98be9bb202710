/*
 * Computes one aggregate over a row list with lazy caching. Setters that change what is computed
 * drop the cached value, Bind turns the field name into a layout position, and Value walks every
 * row through a record reader and caches what it finds until Invalidate or a setter clears it.
 * Value returns null until Bind has succeeded, so Bind has to run again whenever the layout or
 * field name changes. TRdaAggregates looks aggregates up by display name and rebinds or
 * invalidates all of them at once.
 */
#include "datasets/aggregates.h"

#include <cmath>

#include "datasets/name_compare.h"
#include "datasets/record_image.h"

void TRdaAggregate::SetFieldName(std::string name) {
    fieldName_ = std::move(name);
    // The field name changed, so field_ may still hold the old position; Value stays null until
    // Bind runs again.
    bound_ = false;
    cached_.reset();
}

void TRdaAggregate::SetAggKind(TRdaAggKind kind) {
    kind_ = kind;
    cached_.reset();
}

void TRdaAggregate::SetActive(bool active) {
    active_ = active;
    cached_.reset();
}

std::string TRdaAggregate::DefaultDisplayText() const {
    // The order of kNames follows the TRdaAggKind enumerators, so kind_ indexes it directly: for
    // example, akCount (2) with an empty field name gives "COUNT(*)".
    static const char* const kNames[] = {"SUM", "AVG", "COUNT", "MIN", "MAX"};
    return std::string(kNames[kind_]) + "(" + (fieldName_.empty() ? "*" : fieldName_) + ")";
}

bool TRdaAggregate::Bind(const TRdaDBList& rows) {
    bound_ = false;
    field_ = -1;
    cached_.reset();
    // An empty field name binds only for COUNT, with field_ left at -1. SUM, AVG, MIN and MAX with
    // no field stay unbound.
    if (fieldName_.empty()) {
        bound_ = kind_ == akCount;
        return bound_;
    }
    const TRdaFieldList& layout = rows.FieldList();
    for (int i = 0; i < layout.Count(); ++i) {
        // The first layout field whose name matches wins.
        if (datasets::SameName(layout[i].Name, fieldName_)) {
            field_ = i;
            bound_ = true;
            return true;
        }
    }
    return false;
}

namespace {

// BCD is read as a 64-bit integer scaled by 10000, so a stored 123450 gives 12.345. Date and time
// types count as numbers through DateTime. Any other type returns false.
bool NumericValue(const TRdaRecordReader& r, int k, double& out) {
    switch (r.Type(k)) {
        case ftSmallint:
            out = r.Smallint(k);
            return true;
        case ftWord:
            out = r.Word(k);
            return true;
        case ftInteger:
        case ftAutoInc:
            out = r.Integer(k);
            return true;
        case ftLargeint:
            out = static_cast<double>(r.Largeint(k));
            return true;
        case ftBCD:
            out = static_cast<double>(r.Largeint(k)) / 10000.0;
            return true;
        case ftFloat:
        case ftCurrency:
            out = r.Float(k);
            return true;
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            out = r.DateTime(k);
            return true;
        default:
            return false;
    }
}

}  // namespace

Variant TRdaAggregate::Value(const TRdaDBList& rows) const {
    if (!active_ || !bound_) return VarNull{};
    // A null result is cached too, so an unchanged empty row list is not scanned again.
    if (cached_) return *cached_;
    std::int64_t count = 0;
    double sum = 0, best = 0;
    bool any = false;
    for (int i = 0; i < rows.Count(); ++i) {
        // COUNT(*) counts rows without reading any record.
        if (field_ < 0) {
            ++count;
            continue;
        }
        const TRdaRecordReader r(rows.FieldList(), rows.Image(i));
        if (!r.HasValue(field_)) continue;
        ++count;
        // COUNT of a field counts its non-null values, whatever their type.
        if (kind_ == akCount) continue;
        double v = 0;
        if (!NumericValue(r, field_, v)) continue;
        sum += v;
        // The first numeric value seeds best for both MIN and MAX.
        if (!any || (kind_ == akMin && v < best) || (kind_ == akMax && v > best)) best = v;
        any = true;
    }
    Variant result = VarNull{};
    switch (kind_) {
        case akCount:
            result = count;
            break;
        case akSum:
            if (any) result = sum;
            break;
        case akAvg:
            // Values 2 and 4 give 6 / 2 = 3.
            if (any) result = sum / static_cast<double>(count);
            break;
        case akMin:
        case akMax:
            if (any) result = best;
            break;
    }
    cached_ = result;
    return result;
}

TRdaAggregate& TRdaAggregates::Add() {
    return *items_.emplace_back(std::make_unique<TRdaAggregate>());
}

TRdaAggregate* TRdaAggregates::Find(std::string_view name) const {
    for (const auto& a : items_) {
        // The match is on the display name, so an unnamed aggregate is found by text such as
        // "SUM(PRICE)".
        if (datasets::SameName(a->DisplayName(), name)) return a.get();
    }
    return nullptr;
}

void TRdaAggregates::RowsChanged() {
    for (const auto& a : items_) a->Invalidate();
}

std::string TRdaAggregates::BindAll(const TRdaDBList& rows) {
    std::string missing;
    for (const auto& a : items_) {
        // Every aggregate is rebound even after a miss. A failed bind with an empty field name
        // reports nothing.
        if (!a->Bind(rows) && missing.empty() && !a->FieldName().empty()) missing = a->FieldName();
    }
    return missing;
}
