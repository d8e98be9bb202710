#pragma once
// Field objects and datasets seen through the param list's interfaces (dataclient/param_field.h),
// so that param items can take their values from the current row of a dataset and give them
// back (SetParamsFromDataSet and friends) without the param list knowing the dataset classes.
#include <map>
#include <memory>
#include <string>

#include "dataclient/param_field.h"
#include "datasets/dataset_base.h"

class TRdaParamFieldAdapter : public IRdaParamField {
  public:
    explicit TRdaParamFieldAdapter(TField& field) : field_(&field) {}

    std::string FieldName() const override { return field_->FieldName(); }
    TFieldType DataType() const override { return field_->DataType(); }
    std::int32_t Size() const override { return field_->Size(); }
    bool IsNull() const override { return field_->IsNull(); }
    std::string AsString() const override { return field_->AsString(); }
    std::int32_t AsInteger() const override { return field_->AsInteger(); }
    std::int64_t AsLargeInt() const override { return field_->AsLargeInt(); }
    bool AsBoolean() const override { return field_->AsBoolean(); }
    double AsFloat() const override { return field_->AsFloat(); }
    Currency AsCurrency() const override { return field_->AsCurrency(); }
    TDateTime AsDateTime() const override { return field_->AsDateTime(); }
    TBcd AsFMTBCD() const override { return field_->AsBCD(); }
    TSQLTimeStamp AsSQLTimeStamp() const override { return field_->AsSQLTimeStamp(); }
    Variant Value() const override { return field_->Value(); }
    void SetValue(const Variant& value) override { field_->SetValue(value); }

  private:
    TField* field_;
};

// Adapters are made on first use per field object and live as long as this object; the dataset
// must stay open (its fields alive) while the adapter is used.
class TRdaParamDataSetAdapter : public IRdaParamDataSet {
  public:
    explicit TRdaParamDataSetAdapter(TDataSet& dataSet) : dataSet_(&dataSet) {}

    void First() override { dataSet_->First(); }
    bool Eof() const override { return dataSet_->Eof(); }
    void Next() override { dataSet_->Next(); }
    IRdaParamField& FieldByName(const std::string& name) override;

    TDataSet& DataSet() const { return *dataSet_; }

  private:
    TDataSet* dataSet_;
    std::map<const TField*, std::unique_ptr<TRdaParamFieldAdapter>> fields_;
};

// An adapter that owns its dataset: what a loader of datasets from value images hands out.
class TRdaOwningParamDataSet : public TRdaParamDataSetAdapter {
  public:
    explicit TRdaOwningParamDataSet(std::unique_ptr<TDataSet> dataSet)
        : TRdaParamDataSetAdapter(*dataSet), owned_(std::move(dataSet)) {}

  private:
    std::unique_ptr<TDataSet> owned_;
};
