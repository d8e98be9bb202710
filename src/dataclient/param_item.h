#pragma once
// One typed, named value of a param list. Whatever its type, the item keeps its value as a byte
// string, the value image: typed setters build it, typed getters decode it and the wire form
// carries it unchanged.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dataclient/field_type.h"
#include "dataclient/param_field.h"
#include "dataclient/param_guid.h"
#include "dataclient/param_stream.h"
#include "dataclient/param_value.h"
#include "dataclient/value_types.h"

// Parameter direction. The numbers travel on the wire.
enum TRdaParamType : std::uint8_t {
    ptUnknown = 0,
    ptInput = 1,
    ptOutput = 2,
    ptInputOutput = 3,
    ptResult = 4,
};

// Leading bytes of the fixed-size images.
constexpr char kFloatMarker = 0x05;      // float, date, time, date-time
constexpr char kCurrencyMarker = 0x08;   // currency, BCD
constexpr char kFmtBcdMarker = 0x07;     // packed decimal
constexpr char kTimeStampMarker = 0x09;  // SQL time stamp

class TRdaParamList;

class TRdaParamItem {
  public:
    // A free item in no list: ID 0, named Param1.
    TRdaParamItem();
    TRdaParamItem(const TRdaParamItem&) = delete;
    TRdaParamItem& operator=(const TRdaParamItem&) = delete;

    // The list that owns the item, or nullptr for a free item.
    TRdaParamList* Collection() const { return owner_; }
    std::int32_t ID() const { return id_; }
    // Position in the owning list, -1 for a free item.
    int Index() const;

    // ---- attributes -------------------------------------------------------------------------
    const std::string& Name() const { return name_; }
    // Direct write, no duplicate check.
    void Name(std::string name) { name_ = std::move(name); }
    // The editors' rename: nothing happens when the new name equals the old one ignoring ASCII
    // case; raises Exception "Error: Duplicate Param Name" when another item of the list has
    // it; else renames and tells the list (its OnItemChanged).
    void SetDisplayName(std::string_view name);

    TFieldType DataType() const { return data_type_; }
    void DataType(TFieldType type) { data_type_ = type; }
    TRdaParamType ParamType() const { return param_type_; }
    void ParamType(TRdaParamType type) { param_type_ = type; }
    bool IsNull() const { return is_null_; }
    // true empties the image; false only clears the flag.
    void IsNull(bool null);
    std::int32_t Size() const { return size_; }
    // Taken only when size >= 0 and the data type is a string, byte, blob or GUID type.
    void Size(std::int32_t size);
    // The value image as stored.
    const std::string& Image() const { return image_; }
    void SetNull();

    // ---- typed setters (each clears IsNull unless said otherwise) ---------------------------
    void AsString(std::string_view s);   // ftString; empty makes the item null
    void AsMemo(std::string_view s);     // ftMemo; empty makes the item null
    void AsBlob(std::string_view s);     // ftBlob; empty makes the item null
    void AsGUID(std::string_view text);  // ftGuid; null unless exactly 38 characters
    void AsGUID(const TGuid& guid);
    void AsBoolean(bool b);
    void AsSmallint(int n);  // reduced to 16 bits signed
    void AsWord(int n);      // reduced to 16 bits unsigned
    void AsInteger(int n);
    void AsLargeInt(std::int64_t n);
    void AsFloat(double x);
    void AsCurrency(Currency amount);
    void AsBCD(Currency amount);
    void AsFMTBCD(const TBcd& d);
    void AsDate(TDateTime t);
    void AsTime(TDateTime t);
    void AsDateTime(TDateTime t);
    void AsSQLTimeStamp(const TSQLTimeStamp& ts);
    // Sets the value from its text form by the current DataType (ftUnknown first becomes
    // ftString). Raises Exception "Unable to call SetAsText for <name>" when the text does not
    // convert; the item is then null.
    void AsText(std::string_view text);
    void Value(const Variant& value);

    // ---- typed getters ----------------------------------------------------------------------
    // A null item gives "", false, 0, the empty packed decimal or the blank time stamp (a null
    // ftGuid item's AsString gives the all-zero GUID text). An item of the getter's own type is
    // decoded directly; any other converts its Value (EConvertError when impossible).
    std::string AsString() const;
    std::string AsMemo() const { return AsString(); }
    std::string AsBlob() const { return AsString(); }
    std::string AsGUID() const { return AsString(); }
    std::string AsText() const { return AsString(); }
    bool AsBoolean() const;
    std::int16_t AsSmallint() const;
    std::uint16_t AsWord() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    Currency AsCurrency() const;
    Currency AsBCD() const;
    TBcd AsFMTBCD() const;
    TDateTime AsDate() const { return AsDateTime(); }
    TDateTime AsTime() const { return AsDateTime(); }
    TDateTime AsDateTime() const;
    TSQLTimeStamp AsSQLTimeStamp() const;
    Variant Value() const;
    // A new stream over a copy of the image (empty when null), positioned at 0.
    TRdaBytesStream AsStream() const;
    // A new in-memory dataset loaded from the image by the installed loader; nullptr when the
    // image is empty.
    std::unique_ptr<IRdaParamDataSet> AsDataSet() const;

    // ---- copying ----------------------------------------------------------------------------
    // Copies name, image, ParamType, DataType, IsNull and Size (not the ID).
    void Assign(const TRdaParamItem& source);
    void AssignField(const IRdaParamField& field);
    void AssignToField(IRdaParamField& field) const;

  private:
    friend class TRdaParamList;
    friend void ReadParamWire(std::string_view text, TRdaParamList& list);
    TRdaParamItem(TRdaParamList* owner, std::int32_t id, std::string name);
    static std::string DefaultName(std::int32_t id);
    void SetImage(TFieldType type, std::string_view image);
    void SetTextImage(TFieldType type, std::string_view s);
    [[noreturn]] void FailSetText() const;

    TRdaParamList* owner_ = nullptr;
    std::string name_;
    std::string image_;
    std::int32_t id_ = 0;
    std::int32_t size_ = 0;
    TFieldType data_type_ = ftUnknown;
    TRdaParamType param_type_ = ptUnknown;
    bool is_null_ = true;
};

// True for the types whose Size an item keeps (string, byte, blob and GUID types).
bool ParamTypeHasSize(TFieldType type);
