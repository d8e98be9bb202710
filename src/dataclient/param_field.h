#pragma once
// What the param list needs from the dataset layer, which lives above it: a field to copy a
// value from or to, rows to read parameter definitions from, and a loader that turns a value
// image into a dataset. The dataset library implements these and registers its loader; the
// param list never includes it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataclient/field_type.h"
#include "dataclient/param_value.h"
#include "dataclient/value_types.h"

// One field of the current row of a dataset.
class IRdaParamField {
  public:
    virtual ~IRdaParamField() = default;
    virtual std::string FieldName() const = 0;
    virtual TFieldType DataType() const = 0;
    virtual std::int32_t Size() const = 0;
    virtual bool IsNull() const = 0;
    virtual std::string AsString() const = 0;
    virtual std::int32_t AsInteger() const = 0;
    virtual std::int64_t AsLargeInt() const = 0;
    virtual bool AsBoolean() const = 0;
    virtual double AsFloat() const = 0;
    virtual Currency AsCurrency() const = 0;
    virtual TDateTime AsDateTime() const = 0;
    virtual TBcd AsFMTBCD() const = 0;
    virtual TSQLTimeStamp AsSQLTimeStamp() const = 0;
    virtual Variant Value() const = 0;
    virtual void SetValue(const Variant& value) = 0;
};

// A dataset read row by row.
class IRdaParamDataSet {
  public:
    virtual ~IRdaParamDataSet() = default;
    virtual void First() = 0;
    virtual bool Eof() const = 0;
    virtual void Next() = 0;
    // Raises the dataset's own error when there is no such field.
    virtual IRdaParamField& FieldByName(const std::string& name) = 0;
};

// Builds an in-memory dataset from a dataset stream image (never called with an empty image).
using ParamDataSetLoader =
    std::function<std::unique_ptr<IRdaParamDataSet>(const std::string& image)>;

// Installs the loader (the dataset library does so once at start); returns the previous one.
ParamDataSetLoader SetParamDataSetLoader(ParamDataSetLoader loader);
// nullptr for an empty image; raises ERdaParamException when no loader is installed.
std::unique_ptr<IRdaParamDataSet> LoadParamDataSet(const std::string& image);
