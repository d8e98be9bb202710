#pragma once
// Input parameters of a select as they arrive with the request, and their binding to the
// statement's named markers.
#include <string>
#include <vector>

#include "dataclient/field_type.h"
#include "dataserver/sqlite_db.h"

namespace server {

// One input parameter: its name, data type, null flag and value image, the image being the bytes
// a param list item carries (decimal text for whole numbers, 05 + double for floats and dates,
// 08 + scaled 64-bit for currency and BCD, "True"/"False", raw bytes for strings and blobs ...).
struct BindParam {
    std::string name;
    TFieldType type = ftUnknown;
    bool is_null = true;
    std::string image;
};

// Binds every marker of the statement (":name", also "@name" and "$name") to the parameter of
// that name; names match without regard to ASCII case, and blanks and control characters around
// a parameter's name are ignored. Dates bind as ISO text, the form they are stored in.
// A marker without a parameter is an error rather than a null: a misspelt name would otherwise
// quietly select nothing. Positional markers ("?", "?1") are refused likewise. An image that does
// not decode for its type, or a type that carries no value, is an error naming the parameter.
// Parameters no marker names are ignored.
void BindParams(SqliteStatement& statement, const std::vector<BindParam>& params);

}  // namespace server
