// The client's SQL text as PostgreSQL gets it: ":NAME" markers numbered outside quotes and
// comments, and the first keyword the server's own check looks at.
#include "dataserver/pg_sql_text.h"

#include <gtest/gtest.h>

namespace server {
namespace {

// markers lists each distinct marker once, in the spelling first met; the second case shows that
// matching ignores case, so ":A" reuses $1 from ":a", and ":b2", the third distinct name, gets $3.
struct MarkerCase {
    const char* sql;
    const char* numbered;
    std::vector<std::string> markers;
};

TEST(PgSqlTextTest, NumbersMarkersOutsideQuotesAndComments) {
    const MarkerCase cases[] = {
        {"SELECT * FROM T WHERE ID = :ID", "SELECT * FROM T WHERE ID = $1", {":ID"}},
        {"SELECT :a, :B, :A, :b2", "SELECT $1, $2, $1, $3", {":a", ":B", ":b2"}},
        {"SELECT x::int, :n::text FROM t", "SELECT x::int, $1::text FROM t", {":n"}},
        {"SELECT ':no' || :yes", "SELECT ':no' || $1", {":yes"}},
        {"SELECT 'it''s :no', :y", "SELECT 'it''s :no', $1", {":y"}},
        {"SELECT E'\\' :no', :y", "SELECT E'\\' :no', $1", {":y"}},
        {"SELECT \":no\" FROM t", "SELECT \":no\" FROM t", {}},
        {"SELECT $$ :no $$, $q$ :no $$ $q$, :y", "SELECT $$ :no $$, $q$ :no $$ $q$, $1", {":y"}},
        {"SELECT 1 -- :no\n, :y", "SELECT 1 -- :no\n, $1", {":y"}},
        {"SELECT /* :no /* :nested */ :no */ :y", "SELECT /* :no /* :nested */ :no */ $1", {":y"}},
        {"SELECT a[1:2], a[:3]", "SELECT a[1:2], a[:3]", {}},
        {"SELECT :_x1$", "SELECT $1$", {":_x1"}},
        {"SELECT 'open :no", "SELECT 'open :no", {}},
        {"SELECT e'x', :y", "SELECT e'x', $1", {":y"}},
        {"SELECT name':no'", "SELECT name':no'", {}},
        {"SELECT :", "SELECT :", {}},
        // A number must not join the word or '$' before it into one token.
        {"SELECT a[x:y]", "SELECT a[x $1]", {":y"}},
        {"SELECT $q:p $q$", "SELECT $q $1 $q$", {":p"}},
    };
    // Each expectation streams the case's SQL, so a failing entry is identified by its text rather
    // than by an index.
    for (const MarkerCase& c : cases) {
        // Single-quoted and E'' text, double-quoted names, dollar-quoted bodies, line comments and
        // nested block comments keep their markers; "::" casts, array slices and a bare ":" are
        // not markers, and an unclosed quote leaves the rest of the text untouched.
        const PgStatementText text = NumberMarkers(c.sql);
        EXPECT_EQ(text.sql, c.numbered) << c.sql;
        EXPECT_EQ(text.markers, c.markers) << c.sql;
    }
}

TEST(PgSqlTextTest, FirstKeywordPassesBlanksCommentsAndParentheses) {
    const std::pair<const char*, const char*> cases[] = {
        {"select 1", "SELECT"},
        {"  \r\n\t(( Select 1))", "SELECT"},
        {"-- note\n/* block /* nested */ */ WITH x AS (SELECT 1) SELECT * FROM x", "WITH"},
        {"values (1)", "VALUES"},
        {"insert into t values (1)", "INSERT"},
        {"", ""},
        {"-- only a comment", ""},
        {"1 + 1", ""},
    };
    // FirstKeyword returns the first word in upper case after passing blanks, nested comments and
    // opening parentheses, and "" when no word comes first, as for an empty text, a comment alone
    // or "1 + 1".
    for (const auto& [sql, keyword] : cases) EXPECT_EQ(FirstKeyword(sql), keyword) << sql;
}

}  // namespace
}  // namespace server
