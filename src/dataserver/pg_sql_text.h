#pragma once
// A client's SQL text as PostgreSQL is given it. Clients name their parameters ":NAME", as they
// do for every engine; PostgreSQL numbers them ($1, $2 ...). Pure: bytes in, bytes out.
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct PgStatementText {
    // The text with every marker replaced by its number.
    std::string sql;
    // The markers as written (":NAME"), in the order of their numbers: $1 is markers[0]. A name
    // that comes back (in any letter case) gets the number it had the first time.
    std::vector<std::string> markers;
};

// Finds the markers ":NAME" (NAME a letter or '_', then letters, digits and '_') outside quoted
// texts ('...', E'...', $tag$...$tag$), quoted names ("...") and comments (--, nested /* */);
// "::" is a type cast and an array slice "[1:2]" no marker. Text that ends inside a quote or a
// comment is left to PostgreSQL to refuse.
PgStatementText NumberMarkers(std::string_view sql);

// The statement's first word in upper case, after blanks, comments and opening parentheses;
// empty when there is none.
std::string FirstKeyword(std::string_view sql);

}  // namespace server
