#pragma once
// Each line of the servers' logs carries its level. Standard error is the log: under systemd
// the journal takes it, and reads the syslog priority in front of each line ("<3>"), so the
// journal can filter by level (journalctl -p warning) while a terminal shows the word.
#include <string>
#include <string_view>

namespace server {

enum class LogLevel { kError, kWarning, kInfo };

// "error", "warning", "info".
std::string_view LogLevelName(LogLevel level);

// The line as written to standard error: "warning: text", with the syslog priority in front
// ("<4>warning: text") when standard error is the journal.
std::string FormatLogLine(LogLevel level, std::string_view text, bool to_journal);

// Whether JOURNAL_STREAM's "DEVICE:INODE" names the file with this device and inode, which is
// how systemd tells a service that its standard error goes to the journal.
bool JournalStreamNames(std::string_view journal_stream, unsigned long long device,
                        unsigned long long inode);

// Whether this process's standard error is connected to the journal.
bool StderrIsJournal();

}  // namespace server
