/*
 * Hands back one adapter per field object found by name, creating it on first request.
 */
#include "datasets/field_param_bridge.h"

IRdaParamField& TRdaParamDataSetAdapter::FieldByName(const std::string& name) {
    TField& field = dataSet_->FieldByName(name);
    auto& adapter = fields_[&field];
    if (!adapter) adapter = std::make_unique<TRdaParamFieldAdapter>(field);
    return *adapter;
}
