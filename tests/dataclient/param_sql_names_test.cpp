#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataclient/sql_param_names.h"
#include "platform/exception.h"
#include "platform/user_messages.h"

using Names = std::vector<std::string>;

namespace {

constexpr const char* kSyntax = "Please check Syntax :param:param must be :param:param";

}  // namespace

TEST(SqlParamNames, QuotesCaseAndSyntax) {
    // The scan shows nothing itself: an open quote goes to the caller's warning.
    platform::ScriptedUserMessages user;
    platform::ScopedUserMessages guard(user);
    std::vector<std::string> warnings;
    const TSqlWarning warn = [&warnings](const std::string& text) { warnings.push_back(text); };

    EXPECT_EQ(ParseSQLParamNames({"select * from t"}), Names{});
    EXPECT_EQ(ParseSQLParamNames({"select ':x' from t where a = :a"}), Names{"a"});
    EXPECT_EQ(ParseSQLParamNames({"where a = :a or b = :A"}), Names{"a"});
    EXPECT_EQ(ParseSQLParamNames({"where a = :a", "and b = :b"}), (Names{"a", "b"}));
    for (const char* bad : {"where x = :a:b", "where x = :a::int", "where x = ::a"}) {
        try {
            ParseSQLParamNames({bad});
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), kSyntax) << bad;
        }
    }
    EXPECT_TRUE(warnings.empty());

    // An open quote warns and the scan goes on to the end (nothing after the quote counts).
    EXPECT_EQ(ParseSQLParamNames({"where a = :a and b = 'open :b"}, warn), Names{"a"});
    EXPECT_EQ(warnings, std::vector<std::string>{"There is an open quote in your SQL String"});
    warnings.clear();
    // A quote that is the very last character of the text is open as well.
    EXPECT_EQ(ParseSQLParamNamesText(":a '", warn), Names{"a"});
    EXPECT_EQ(warnings.size(), 1u);
    // Without a caller's warning nothing is shown.
    EXPECT_EQ(ParseSQLParamNamesText(":a '"), Names{"a"});
    EXPECT_TRUE(user.Shown().empty());
}

TEST(SqlParamNames, TerminatorsAndDroppedCharacters) {
    struct Case {
        const char* text;  // joined as one line (CR LF follows)
        Names names;
    } cases[] = {
        // These end the name.
        {"x = :a b", {"a"}},
        {"x = :a*2", {"a"}},
        {"x = :a+1", {"a"}},
        {"in (:a,:b)", {"a", "b"}},  // ')' is dropped, ',' ends
        {"x = :a-1", {"a"}},
        {"x = :a", {"a"}},  // CR at the line end
        // These are dropped but do not end the name.
        {"(:a)+1", {"a"}},
        {"x = :a;", {"a"}},
        {"x = :a'b' c", {"ab"}},
        // Everything else belongs to the name.
        {"x = :a=1 ", {"a=1"}},
        {"x = :t.col ", {"t.col"}},
        {"f(:a(1) ", {"a(1"}},
        {"x=:a/2 ", {"a/2"}},
        {"x = : a", {}},  // a lone colon gives no name
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSQLParamNames({c.text}), c.names) << c.text;

    // LF is dropped without ending the name; the end of the text ends it.
    EXPECT_EQ(ParseSQLParamNamesText("x = :a\nb"), Names{"ab"});
    EXPECT_EQ(ParseSQLParamNamesText(":abc"), Names{"abc"});
    EXPECT_EQ(ParseSQLParamNamesText("x:"), Names{});
}
