#pragma once
// The :name parameter markers of SQL text.
#include <string>
#include <string_view>
#include <vector>

// The distinct marker names of the lines (each followed by CR LF when joined), in order of
// first appearance; names that differ only in ASCII case count once.
//
// A marker is ':' followed by its name. Within the name, CR, blank, '*', '+', ',' and '-' end
// it; LF, a single quote, ')' and ';' are dropped without ending it; everything else (an opening
// parenthesis, '=', '.', ...) belongs to it; the end of the text ends it too. A ':' inside a name
// (":a:b", "::") raises Exception "Please check Syntax :param:param must be :param:param".
// Text between single quotes is skipped; a quote left open shows the user the warning "There is
// an open quote in your SQL String" and scanning goes on. A marker with an empty name (a lone
// ':' before a terminator) yields nothing.
std::vector<std::string> ParseSQLParamNames(const std::vector<std::string>& lines);
// The same over text already joined.
std::vector<std::string> ParseSQLParamNamesText(std::string_view text);
