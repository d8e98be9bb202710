#pragma once
// Small helpers shared by the dataset tests: building in-memory datasets from definitions and
// rows, and checking the texts of raised errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datasets/rda_dataset.h"
#include "platform/exception.h"

namespace dstest {

struct Def {
    std::string name;
    TFieldType type;
    int size = 0;
};

// Definitions only; the dataset is left closed.
inline void Define(TRdaCustomDataSet& ds, const std::vector<Def>& defs) {
    for (const Def& d : defs) ds.AddFieldDefinition(d.name, d.type, d.size);
}

// Opens the dataset and appends one row per entry through Append/Post; each row is a list of
// texts assigned with AsString in field order ("\x01" leaves the field null).
inline void AppendRows(TRdaCustomDataSet& ds, const std::vector<std::vector<std::string>>& rows) {
    ds.Open();
    for (const auto& row : rows) {
        ds.Append();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row[i] != "\x01") ds.Fields()[static_cast<int>(i)].SetAsString(row[i]);
        }
        ds.Post();
    }
}

// The values of one field over the whole dataset in the current order.
inline std::vector<std::string> Column(TDataSet& ds, const std::string& field) {
    std::vector<std::string> out;
    ds.First();
    while (!ds.Eof()) {
        out.push_back(ds.FieldByName(field).AsString());
        ds.Next();
    }
    return out;
}

// The message of the exception `action` raises, checked to be of class E.
template <typename E>
std::string ErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception class: " << e.what();
        return "<wrong class>";
    }
    ADD_FAILURE() << "nothing was raised";
    return "<nothing>";
}

}  // namespace dstest
