// Scans arbitrary text for :name markers. The result must hold distinct (ignoring ASCII case),
// non-empty names free of the characters that end or are dropped from a name, or the scan must
// fail with the syntax message on a text that has a colon.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dataclient/param_text.h"
#include "dataclient/sql_param_names.h"
#include "platform/exception.h"
#include "platform/user_messages.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Counts the open-quote warnings instead of printing them.
class QuietMessages : public platform::UserMessages {
  public:
    void Information(const std::string&, const std::string&) override {}
    void Warning(const std::string& text, const std::string&) override {
        Check(text == "There is an open quote in your SQL String");
    }
    void Error(const std::string&, const std::string&) override { std::abort(); }
    bool Confirm(const std::string&, const std::string&) override { return false; }
    bool PromptText(const std::string&, const std::string&, std::string&, bool) override {
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QuietMessages quiet;
    static platform::ScopedUserMessages guard(quiet);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto names = ParseSQLParamNamesText(text);
        if (text.find(':') == std::string_view::npos) Check(names.empty());
        for (std::size_t i = 0; i < names.size(); ++i) {
            Check(!names[i].empty());
            Check(names[i].find_first_of(std::string_view("':\n\r )*+,-;", 11)) ==
                  std::string::npos);
            for (std::size_t j = 0; j < i; ++j) Check(!param_text::SameText(names[i], names[j]));
        }
    } catch (const Exception& e) {
        Check(e.Message() == "Please check Syntax :param:param must be :param:param");
        Check(text.find(':') != std::string_view::npos);
    }
    return 0;
}
