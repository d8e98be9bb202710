#pragma once
// Field objects: one per column of an open dataset, reading and writing the value of that column
// in the dataset's current record.
//
// A field does not hold its value. Every getter asks the dataset for the bytes of the field in
// the record the dataset's state selects (the current row, the row being edited, the row being
// filtered, ...) and decodes them by the field's type; every setter encodes the value and hands
// it to the dataset, which checks the state and stores it. The encodings are those of the record
// image slots (record_slots.h); calculated fields use the same encodings in the record buffer's
// calculation area.
//
// Conversions follow the runtime's rules: AsInteger of a text field reads the text as an integer
// and raises "'<text>' is not a valid integer value" (also for a null or empty text), AsString of
// a null field is "", AsInteger of a null numeric field is 0. A conversion the type does not
// offer raises EDatabaseError "Cannot access field '<name>' as type <kind>".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/field_type.h"
#include "dataclient/param_value.h"
#include "dataclient/value_types.h"

class TDataSet;

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

class TField {
  public:
    using TFieldNotifyEvent = std::function<void(TField& sender)>;

    TField(TDataSet& dataSet, std::string fieldName, TFieldType dataType, int size,
           TFieldKind kind = fkData);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;
    virtual ~TField() = default;

    // ---- identity ----
    TDataSet& DataSet() const { return *dataSet_; }
    const std::string& FieldName() const { return fieldName_; }
    // The component name (empty for the fields a dataset creates itself).
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TFieldType DataType() const { return dataType_; }
    TFieldKind FieldKind() const { return kind_; }
    // The declared size: characters for text types, bytes for byte types, 0 for fixed types.
    int Size() const { return size_; }
    // 1-based number of the layout field this field is bound to; 0 while unbound and for
    // calculated fields.
    int FieldNo() const { return fieldNo_; }
    // Position in the dataset's field list.
    int Index() const;
    const std::string& DisplayLabel() const { return displayLabel_; }
    void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
    // The display label, or the field name when there is none.
    const std::string& DisplayName() const {
        return displayLabel_.empty() ? fieldName_ : displayLabel_;
    }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool Required() const { return required_; }
    void SetRequired(bool required) { required_ = required; }

    bool IsBlob() const;
    bool IsCalculated() const { return kind_ == fkCalculated || kind_ == fkLookup; }
    // The width of the value in bytes, as stored in the record (the slot width).
    int DataSize() const;
    // The type the record stores the value as: the field's own type, or for an integer field
    // bound to a slot of another integer type, that type.
    TFieldType StorageType() const;

    // ---- reading ----
    bool IsNull() const;
    std::string AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    Currency AsCurrency() const;
    TSQLTimeStamp AsSQLTimeStamp() const;
    TBcd AsBCD() const;
    // The raw bytes of a bytes or blob field (the slot for ftBytes/ftVarBytes, the stored value
    // for blobs); the text for text fields.
    std::string AsBytes() const;
    Variant Value() const;

    // ---- writing (the dataset must be in an editing state) ----
    void Clear();
    void SetAsString(std::string_view value);
    void SetAsInteger(std::int32_t value);
    void SetAsLargeInt(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(TDateTime value);
    void SetAsCurrency(Currency value);
    void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
    void SetAsBCD(const TBcd& value);
    void SetAsBytes(std::string_view value);
    void SetValue(const Variant& value);

    // ---- events ----
    TFieldNotifyEvent OnChange;    // after a new value was stored
    TFieldNotifyEvent OnValidate;  // before a new value is stored (edit and insert states)

    // ---- dataset plumbing ----
    void Bind(int fieldNo) { fieldNo_ = fieldNo; }
    // Offset of a calculated field's presence byte in the record buffer's calculation area.
    int CalcOffset() const { return calcOffset_; }
    void SetCalcOffset(int offset) { calcOffset_ = offset; }
    // A field the dataset made itself from its definitions (freed when the dataset closes).
    bool IsDefault() const { return isDefault_; }
    void SetIsDefault(bool isDefault) { isDefault_ = isDefault; }

    // The validated bytes currently being stored, for OnValidate handlers: the value as it will
    // be written, or null. Empty outside OnValidate.
    const std::string* ValidatingValue() const { return validating_; }

  private:
    friend class TDataSet;

    // The value bytes of the field in the current record; false when it has none.
    bool GetData(std::string_view& bytes) const;
    // Stores `bytes` (exactly DataSize() bytes) or null.
    void SetData(const std::string* bytes);
    std::string NewBuffer() const {
        return std::string(static_cast<std::size_t>(DataSize()), '\0');
    }

    [[noreturn]] void AccessError(const char* kind) const;
    [[noreturn]] void RangeError(std::int64_t value, std::int64_t min, std::int64_t max) const;

    bool IsTextField() const;
    bool IsIntegerField() const;
    bool IsFloatField() const;
    bool IsDateField() const;
    double FloatFromData(std::string_view bytes) const;
    TDateTime DateTimeFromData(std::string_view bytes) const;

    void StoreInteger(std::int64_t value);
    void StoreFloat(double value);
    void StoreDateTime(TDateTime value);

    TDataSet* dataSet_;
    std::string fieldName_;
    std::string name_;
    std::string displayLabel_;
    TFieldType dataType_;
    int size_;
    TFieldKind kind_;
    int fieldNo_ = 0;
    int calcOffset_ = -1;
    bool visible_ = true;
    bool readOnly_ = false;
    bool required_ = false;
    bool isDefault_ = false;
    const std::string* validating_ = nullptr;
};

// The field objects of a dataset, in field order. Owned by the dataset.
class TFields {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // 0-based; throws EListError for an index outside the list.
    TField& operator[](int index) const;
    // Names compare without regard to case; null when absent.
    TField* FindField(std::string_view fieldName) const;
    int IndexOf(const TField& field) const;

    TField& Add(std::unique_ptr<TField> field);
    void Remove(const TField& field);
    void Clear() { items_.clear(); }

    std::vector<std::unique_ptr<TField>>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::unique_ptr<TField>>::const_iterator end() const { return items_.end(); }

  private:
    std::vector<std::unique_ptr<TField>> items_;
};
