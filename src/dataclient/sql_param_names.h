#pragma once
// The :name parameter markers of SQL text.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the scan has to tell the user (an open quote); the caller decides how it is shown.
using TSqlWarning = std::function<void(const std::string& text)>;
inline constexpr char kOpenQuoteWarning[] = "There is an open quote in your SQL String";

// The distinct marker names of the lines (each followed by CR LF when joined), in order of
// first appearance; names that differ only in ASCII case count once.
//
// A marker is ':' followed by its name. Within the name, CR, blank, '*', '+', ',' and '-' end
// it; LF, a single quote, ')' and ';' are dropped without ending it; everything else (an opening
// parenthesis, '=', '.', ...) belongs to it; the end of the text ends it too. A ':' inside a name
// (":a:b", "::") raises Exception "Please check Syntax :param:param must be :param:param".
// Text between single quotes is skipped; a quote left open hands `warn` kOpenQuoteWarning (when
// one is given) and scanning goes on. A marker with an empty name (a lone
// ':' before a terminator) yields nothing.
std::vector<std::string> ParseSQLParamNames(const std::vector<std::string>& lines,
                                            const TSqlWarning& warn = {});
// The same over text already joined.
std::vector<std::string> ParseSQLParamNamesText(std::string_view text,
                                                const TSqlWarning& warn = {});
