#pragma once
// The INI text format, as pure functions over the file's bytes (no I/O), so the parser can be
// tested and fuzzed alone. Behaves like the Windows profile functions:
// - a section starts at a line whose first non-blank character is '['; its name runs to the
//   next ']' and is trimmed; lines before the first section belong to no section;
// - a key line holds '='; key and value are trimmed of blanks and tabs, and one pair of
//   matching quotes ('...' or "...") around the value is removed;
// - lines starting with ';' are comments; other lines without '=' are ignored;
// - section and key names compare without regard to ASCII case (never the locale's);
// - when a name occurs more than once, the first occurrence in file order wins.
#include <optional>
#include <string>
#include <string_view>

namespace platform::ini {

// The value of key in section, or nothing when either is missing.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key);

// The text with key set to value in section. Every other line keeps its exact bytes. An
// existing key line keeps its key spelling and gets "key=value"; a missing key is added after
// the last key line (or the header) of the first matching section; a missing section is
// appended at the end. Line breaks inside value are replaced by blanks, so a value can never
// add lines of its own. New lines use the text's line break (CR LF for a new text).
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);

// Text to integer as profile integers are read: optional blanks, an optional sign, then decimal
// digits or "0x" and hex digits, in the 32-bit range, and nothing else. Anything else (also an
// empty text or "12abc") is not an integer.
std::optional<int> ParseInteger(std::string_view text);

}  // namespace platform::ini
