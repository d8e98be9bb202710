#pragma once
// The command line of the programs (csiu-cli, rda-server, rda-gateway): options by name, each a
// flag or taking the next argument as its value, and plain arguments. The arguments are read in
// order; reading stops at the first one that cannot be used and at a request for help, so help
// asked for before a bad argument wins. What a program says about a failure stays its own: the
// outcome names the argument and the reason, and the program words the message.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class OptionParser {
  public:
    // Checks and stores a value; returns an empty text when it is usable, else why not.
    using ValueHandler = std::function<std::string(const std::string& value)>;

    struct Outcome {
        enum class Kind {
            kDone,          // every argument was used
            kHelp,          // "--help" or "-h"
            kUnknown,       // an option nobody declared, or a plain argument nobody takes
            kMissingValue,  // an option that takes a value came last
            kBadValue,      // its handler refused the value
        };
        Kind kind = Kind::kDone;
        // The argument concerned: the option's name for the two value outcomes.
        std::string argument;
        // kBadValue: what the handler said. kMissingValue: what the option needs, as declared.
        std::string reason;

        bool Failed() const { return kind != Kind::kDone && kind != Kind::kHelp; }
    };

    void Flag(const std::string& name, std::function<void()> set);
    // `needs` says what the value should be ("a port number"); a program may use it in its
    // message for a missing value.
    void Value(const std::string& name, ValueHandler take, std::string needs = {});
    // Arguments that do not start with "--" (except "-h"). The handler returns false to refuse
    // one, which then counts as unknown. Without a handler every such argument is unknown.
    void Plain(std::function<bool(const std::string& argument)> take);

    // Arguments without the program name.
    Outcome Parse(const std::vector<std::string>& args) const;

  private:
    struct Option {
        std::string name;
        std::function<void()> set;  // a flag
        ValueHandler take;          // an option with a value
        std::string needs;
    };
    const Option* Find(const std::string& name) const;

    std::vector<Option> options_;
    std::function<bool(const std::string&)> plain_;
};

// Whole decimal text within [min, max], nothing else (no sign for a positive range, no spaces).
bool ParseBoundedInt(const std::string& text, long long min, long long max, long long& out);

// What an option of an OptionTable takes, and where it goes.
namespace option {
// No value: the option's presence calls set.
struct Flag {
    std::function<void()> set;
};
// Any text; an empty one is refused unless allowed.
struct Text {
    std::function<void(const std::string&)> store;
    bool mayBeEmpty = false;
};
// A whole number within [min, max] (ParseBoundedInt).
struct Number {
    long long min = 0;
    long long max = 0;
    std::function<void(long long)> store;
};
// One of these words, each with what it does.
struct Choice {
    std::vector<std::pair<std::string, std::function<void()>>> words;
};
// Any value the handler takes; false refuses it.
struct Custom {
    std::function<bool(const std::string&)> take;
};
// A line of the help that is no option of its own (a heading, --help, two options described
// together); the parser never sees it.
struct HelpOnly {};

inline Flag Set(bool& target, bool value = true) {
    return {[&target, value] { target = value; }};
}
inline Text Into(std::string& target, bool mayBeEmpty = false) {
    return {[&target](const std::string& v) { target = v; }, mayBeEmpty};
}
// Into an integer of any width; the bounds must fit it.
template <class Int>
Number Whole(long long min, long long max, Int& target) {
    return {min, max, [&target](long long v) { target = static_cast<Int>(v); }};
}
// Into a duration, the number counting `Unit`s (std::chrono::seconds{1}: a number of seconds).
template <class Duration, class Unit>
Number Time(long long min, long long max, Duration& target, Unit unit) {
    return {min, max, [&target, unit](long long v) { target = v * unit; }};
}
}  // namespace option

using OptionKind = std::variant<option::HelpOnly, option::Flag, option::Text, option::Number,
                                option::Choice, option::Custom>;

// One row of an OptionTable.
struct OptionRow {
    // Rows are written as brace lists; the trailing parts may be left out.
    OptionRow() = default;
    OptionRow(std::string name, std::string value, OptionKind kind, std::string help = {},
              std::string needs = {}, std::string refusal = {})
        : name(std::move(name)),
          value(std::move(value)),
          kind(std::move(kind)),
          help(std::move(help)),
          needs(std::move(needs)),
          refusal(std::move(refusal)) {}

    // "--port". For a HelpOnly row: the left column as shown ("--help"); empty for a row of
    // plain text (a heading, a blank line).
    std::string name;
    // The value's placeholder in the help ("N"); empty for a flag.
    std::string value;
    OptionKind kind;
    // The row's lines in the help, '\n' between them, beside the name at the table's column;
    // a first line left empty puts them all under it. Empty: the option is not listed.
    std::string help;
    // What the value must be ("a port number from 0 to 65535"): the reason of a missing value,
    // and {needs} in a refusal.
    std::string needs;
    // The reason a refused value gets, with {name}, {needs} and {value} filled in; empty: the
    // table's.
    std::string refusal;
};

// A program's options as a table of rows from which both the parsing (through OptionParser,
// so its outcomes and rules hold) and the help text come. The rows keep references to where
// their values go: parse while those live.
class OptionTable {
  public:
    // `refusal`: the refusal of rows that name none. `column`: where the help's text starts.
    explicit OptionTable(std::string refusal = "{name} needs {needs}", std::size_t column = 25);

    OptionTable& Add(OptionRow row);
    OptionTable& Add(std::vector<OptionRow> rows);
    // Arguments that do not start with "--" (OptionParser::Plain).
    OptionTable& Plain(std::function<bool(const std::string& argument)> take);

    // Arguments without the program name.
    OptionParser::Outcome Parse(const std::vector<std::string>& args) const;
    // The rows' lines, in the table's order: "  --name VALUE" and the help at the column.
    std::string Help() const;

  private:
    std::string Refusal(const OptionRow& row, const std::string& value) const;
    OptionParser::ValueHandler Handler(const OptionRow& row) const;

    std::string refusal_;
    std::size_t column_;
    std::vector<OptionRow> rows_;
    std::function<bool(const std::string&)> plain_;
};

}  // namespace platform
