/*
 * Maps a level to its word and, for the journal, to a one-digit syslog priority prefix, and
 * decides whether standard error is the journal by comparing JOURNAL_STREAM's device and inode
 * with what fstat reports for descriptor 2.
 */
#include "serverbase/log_level.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>

namespace server {

namespace {

// syslog(3) priorities, which the journal reads from a "<N>" in front of a line.
int SyslogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::kError:
            return 3;
        case LogLevel::kWarning:
            return 4;
        case LogLevel::kInfo:
            break;
    }
    return 6;
}

// Accepts only a whole, non-empty run of digits: "12x" stops early, so at differs from end, and a
// value too large for the type sets an error.
bool ParseDecimal(std::string_view text, unsigned long long& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && at == end;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
    // kInfo breaks out to the shared return after the switch, so a value outside the enum also
    // comes out as info.
    switch (level) {
        case LogLevel::kError:
            return "error";
        case LogLevel::kWarning:
            return "warning";
        case LogLevel::kInfo:
            break;
    }
    return "info";
}

std::string FormatLogLine(LogLevel level, std::string_view text, bool to_journal) {
    std::string line;
    line.reserve(text.size() + 16);
    if (to_journal) {
        line += '<';
        line += static_cast<char>('0' + SyslogPriority(level));
        line += '>';
    }
    line += LogLevelName(level);
    line += ": ";
    line += text;
    return line;
}

bool JournalStreamNames(std::string_view journal_stream, unsigned long long device,
                        unsigned long long inode) {
    // Splits at the first colon: "8:123" gives device 8 and inode 123, and text with no colon
    // names no file.
    const std::size_t colon = journal_stream.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned long long named_device = 0, named_inode = 0;
    return ParseDecimal(journal_stream.substr(0, colon), named_device) &&
           ParseDecimal(journal_stream.substr(colon + 1), named_inode) && named_device == device &&
           named_inode == inode;
}

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (!stream || fstat(2, &st) != 0) return false;
    return JournalStreamNames(stream, st.st_dev, st.st_ino);
}

}  // namespace server
