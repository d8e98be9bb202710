#pragma once
// The command line of the programs (csiu-cli, rda-server, rda-gateway): options by name, each a
// flag or taking the next argument as its value, and plain arguments. The arguments are read in
// order; reading stops at the first one that cannot be used and at a request for help, so help
// asked for before a bad argument wins. What a program says about a failure stays its own: the
// outcome names the argument and the reason, and the program words the message.
#include <functional>
#include <string>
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

}  // namespace platform
