/*
 * Maps calculated-field kinds to field types and enforces the setting rules for the auto-created
 * calculated fields. The collection numbers default names from a counter that Delete and Clear
 * never lower, so a default name is not reused.
 */
#include "datasets/calc_fields.h"

#include "platform/exception.h"

TFieldType FieldTypeOf(TCalcFieldType type) {
    switch (type) {
        case cfString:
            return ftString;
        case cfSmallint:
            return ftSmallint;
        case cfInteger:
            return ftInteger;
        case cfWord:
            return ftWord;
        case cfBoolean:
            return ftBoolean;
        case cfFloat:
            return ftFloat;
        case cfCurrency:
            return ftCurrency;
        case cfDate:
            return ftDate;
        case cfTime:
            return ftTime;
        case cfDateTime:
            return ftDateTime;
        case cfLargeint:
            return ftLargeint;
        case cfWideString:
            return ftWideString;
    }
    // Reached only for a value outside the enumeration.
    return ftUnknown;
}

void TAutoCreateCalcField::SetActive(bool active) {
    // A name made only of spaces and tabs counts as blank. Deactivating is never checked.
    if (active && fieldName_.find_first_not_of(" \t") == std::string::npos) {
        throw EDatabaseError("FieldName is required");
    }
    active_ = active;
}

void TAutoCreateCalcField::SetDataType(TCalcFieldType type) {
    // cfInteger to cfString sets the size to 20, and so does cfString to cfWideString; setting
    // cfString again keeps the current size.
    if ((type == cfString || type == cfWideString) && type != dataType_) size_ = 20;
    dataType_ = type;
}

TAutoCreateCalcField& TAutoCreateCalcFields::Add() {
    // The counter rises before the entry is built, so the first entry is "AutoCalc1".
    ++added_;
    return *items_.emplace_back(std::make_unique<TAutoCreateCalcField>(added_));
}

void TAutoCreateCalcFields::Delete(int index) {
    // An out-of-range index is ignored.
    if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}
