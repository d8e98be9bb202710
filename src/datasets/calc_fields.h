#pragma once
// The calculated fields a dataset creates at each open (TAutoCreateCalcFields). Their values are
// set by the dataset's OnCalcFields handler and kept in the record buffer, not in the rows.
#include <memory>
#include <string>
#include <vector>

#include "dataclient/field_type.h"

enum TCalcFieldType {
    cfString,
    cfSmallint,
    cfInteger,
    cfWord,
    cfBoolean,
    cfFloat,
    cfCurrency,
    cfDate,
    cfTime,
    cfDateTime,
    cfLargeint,
    cfWideString,
};

// The field type a calculated field of that kind gets.
TFieldType FieldTypeOf(TCalcFieldType type);

class TAutoCreateCalcField {
  public:
    explicit TAutoCreateCalcField(int number) : fieldName_("AutoCalc" + std::to_string(number)) {}

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(std::string name) { fieldName_ = std::move(name); }
    bool Active() const { return active_; }
    // Raises EDatabaseError "FieldName is required" when activated with a blank name.
    void SetActive(bool active);
    TCalcFieldType DataType() const { return dataType_; }
    // Switching to cfString or cfWideString from any other type sets the size to 20.
    void SetDataType(TCalcFieldType type);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    int Size() const { return size_; }
    void SetSize(int size) { size_ = size; }

  private:
    std::string fieldName_;
    bool active_ = false;
    TCalcFieldType dataType_ = cfInteger;
    bool visible_ = true;
    int size_ = 0;
};

class TAutoCreateCalcFields {
  public:
    // A new entry named "AutoCalc" followed by the running count of entries ever added.
    TAutoCreateCalcField& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    TAutoCreateCalcField& operator[](int index) const {
        return *items_[static_cast<std::size_t>(index)];
    }
    void Delete(int index);
    void Clear() { items_.clear(); }

  private:
    std::vector<std::unique_ptr<TAutoCreateCalcField>> items_;
    int added_ = 0;
};
