/*
 * OptionParser holds the declared options in a list and walks the arguments once. It calls each
 * flag's or value's handler as it goes and stops with an Outcome at the first failure or help
 * request. OptionTable turns its rows into a fresh OptionParser on every Parse, wrapping each
 * row's kind in a handler that checks the value, stores it and, on refusal, fills in the row's
 * refusal text. The same rows also give the help text. Handlers run during parsing, so values
 * stored before a failing argument stay stored.
 */
#include "platform/option_parser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <type_traits>

namespace platform {

void OptionParser::Flag(const std::string& name, std::function<void()> set) {
    options_.push_back({name, std::move(set), nullptr, {}});
}

void OptionParser::Value(const std::string& name, ValueHandler take, std::string needs) {
    options_.push_back({name, nullptr, std::move(take), std::move(needs)});
}

void OptionParser::Plain(std::function<bool(const std::string&)> take) {
    plain_ = std::move(take);
}

// The search is linear, and the first declared option of a name wins.
const OptionParser::Option* OptionParser::Find(const std::string& name) const {
    for (const Option& option : options_) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

OptionParser::Outcome OptionParser::Parse(const std::vector<std::string>& args) const {
    using Kind = Outcome::Kind;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help is checked before any declared option, so an option named "-h" or "--help" is never
        // reached.
        if (arg == "--help" || arg == "-h") return {Kind::kHelp, arg, {}};
        const Option* option = Find(arg);
        if (!option) {
            const bool looksLikeOption = arg.rfind("--", 0) == 0;
            // An unknown argument starting with "--" is refused without asking the plain handler;
            // any other, "-x" included, goes to it.
            if (looksLikeOption || !plain_ || !plain_(arg)) return {Kind::kUnknown, arg, {}};
            continue;
        }
        if (option->set) {
            option->set();
            continue;
        }
        // Example: ["--port"] alone gives kMissingValue with the option's needs as the reason. The
        // next argument is taken as the value even when it starts with "--".
        if (i + 1 >= args.size()) return {Kind::kMissingValue, arg, option->needs};
        std::string why = option->take(args[++i]);
        if (!why.empty()) return {Kind::kBadValue, arg, std::move(why)};
    }
    return {};
}

bool ParseBoundedInt(const std::string& text, long long min, long long max, long long& out) {
    // from_chars accepts a leading '-', so "-0" would parse as 0; for a non-negative range it is
    // refused here instead. No '+' or blanks are accepted, and out changes only on success.
    if (min >= 0 && !text.empty() && text.front() == '-') return false;
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return false;
    out = value;
    return true;
}

}  // namespace platform

namespace platform {

OptionTable::OptionTable(std::string refusal, std::size_t column)
    : refusal_(std::move(refusal)), column_(column) {}

OptionTable& OptionTable::Add(OptionRow row) {
    rows_.push_back(std::move(row));
    return *this;
}

OptionTable& OptionTable::Add(std::vector<OptionRow> rows) {
    for (OptionRow& row : rows) rows_.push_back(std::move(row));
    return *this;
}

OptionTable& OptionTable::Plain(std::function<bool(const std::string&)> take) {
    plain_ = std::move(take);
    return *this;
}

std::string OptionTable::Refusal(const OptionRow& row, const std::string& value) const {
    const std::string& form = row.refusal.empty() ? refusal_ : row.refusal;
    // One pass over the form, so a value that itself contains "{name}" stays as given.
    const std::pair<const char*, const std::string*> fields[] = {
        {"{name}", &row.name}, {"{needs}", &row.needs}, {"{value}", &value}};
    std::string out;
    for (std::size_t i = 0; i < form.size();) {
        bool filled = false;
        for (const auto& [key, text] : fields) {
            if (form.compare(i, std::strlen(key), key) == 0) {
                out += *text;
                i += std::strlen(key);
                filled = true;
                break;
            }
        }
        if (!filled) out += form[i++];
    }
    return out;
}

OptionParser::ValueHandler OptionTable::Handler(const OptionRow& row) const {
    // The handlers refer to this table, to the row and to its kind inside rows_. They live only in
    // the OptionParser local to Parse, which ends before the table can change.
    auto refuse = [this, &row](const std::string& v) { return Refusal(row, v); };
    return std::visit(
        [&](const auto& kind) -> OptionParser::ValueHandler {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, option::Text>) {
                return [&kind, refuse](const std::string& v) {
                    if (v.empty() && !kind.mayBeEmpty) return refuse(v);
                    kind.store(v);
                    return std::string();
                };
            } else if constexpr (std::is_same_v<Kind, option::Number>) {
                return [&kind, refuse](const std::string& v) {
                    long long n = 0;
                    if (!ParseBoundedInt(v, kind.min, kind.max, n)) return refuse(v);
                    kind.store(n);
                    return std::string();
                };
            } else if constexpr (std::is_same_v<Kind, option::Choice>) {
                return [&kind, refuse](const std::string& v) {
                    // Words compare exactly, case included; the first equal word is chosen.
                    for (const auto& [word, choose] : kind.words) {
                        if (word != v) continue;
                        choose();
                        return std::string();
                    }
                    return refuse(v);
                };
            } else if constexpr (std::is_same_v<Kind, option::Custom>) {
                return [&kind, refuse](const std::string& v) {
                    return kind.take(v) ? std::string() : refuse(v);
                };
            } else {
                return nullptr;  // flags and help lines take no value
            }
        },
        row.kind);
}

OptionParser::Outcome OptionTable::Parse(const std::vector<std::string>& args) const {
    OptionParser parser;
    for (const OptionRow& row : rows_) {
        if (const auto* flag = std::get_if<option::Flag>(&row.kind)) {
            parser.Flag(row.name, flag->set);
        } else if (!std::holds_alternative<option::HelpOnly>(row.kind)) {
            parser.Value(row.name, Handler(row), row.needs);
        }
    }
    if (plain_) parser.Plain(plain_);
    return parser.Parse(args);
}

std::string OptionTable::Help() const {
    std::string out;
    for (const OptionRow& row : rows_) {
        // A row without a name prints its help as it is, so an empty one gives a blank line.
        if (row.name.empty()) {
            out += row.help + "\n";
            continue;
        }
        if (row.help.empty()) continue;
        std::vector<std::string> lines;
        for (std::size_t start = 0;;) {
            const std::size_t end = row.help.find('\n', start);
            // With no more breaks, find returns npos and substr takes the rest of the text.
            lines.push_back(row.help.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        std::string label = "  " + row.name + (row.value.empty() ? "" : " " + row.value);
        if (lines.front().empty()) {
            out += label + "\n";
        } else {
            // Pads the label to the column, always leaving at least two blanks after it. With
            // column 25, "  --port N" (10 characters) is padded to 25, while a 30-character label
            // becomes 32.
            label.resize(std::max(label.size() + 2, column_), ' ');
            out += label + lines.front() + "\n";
        }
        for (std::size_t i = 1; i < lines.size(); ++i) {
            out += std::string(column_, ' ') + lines[i] + "\n";
        }
    }
    return out;
}

}  // namespace platform
