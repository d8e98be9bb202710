#include "platform/option_parser.h"

#include <charconv>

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
        if (arg == "--help" || arg == "-h") return {Kind::kHelp, arg, {}};
        const Option* option = Find(arg);
        if (!option) {
            const bool looksLikeOption = arg.rfind("--", 0) == 0;
            if (looksLikeOption || !plain_ || !plain_(arg)) return {Kind::kUnknown, arg, {}};
            continue;
        }
        if (option->set) {
            option->set();
            continue;
        }
        if (i + 1 >= args.size()) return {Kind::kMissingValue, arg, option->needs};
        std::string why = option->take(args[++i]);
        if (!why.empty()) return {Kind::kBadValue, arg, std::move(why)};
    }
    return {};
}

bool ParseBoundedInt(const std::string& text, long long min, long long max, long long& out) {
    if (min >= 0 && !text.empty() && text.front() == '-') return false;
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return false;
    out = value;
    return true;
}

}  // namespace platform
