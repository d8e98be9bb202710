/*
 * Reads and writes single values of an INI file on disk by loading the whole file into memory,
 * handing the text to the pure functions FindValue, SetValue and ParseInteger and, for writes,
 * saving the result back through QSaveFile. Each call loads the file anew, so no state is kept
 * between calls. A missing file loads as empty text, so reads fall back to the default and a write
 * creates the file. A file that exists but cannot be read makes reads return the default and makes
 * writes throw.
 */
#include "platform/ini_file.h"

#include <QFile>
#include <QSaveFile>
#include <optional>

#include "platform/ini_text.h"

namespace platform::ini {
namespace {

// Paths are held as std::string; QFile::decodeName turns them into a QString using the platform's
// file name encoding.
QString NativePath(const std::string& file) {
    return QFile::decodeName(QByteArray(file.data(), static_cast<qsizetype>(file.size())));
}

// The file's bytes; nothing when it does not exist or cannot be read.
std::optional<std::string> Load(const std::string& file) {
    QFile f(NativePath(file));
    // A missing file yields empty text rather than nothing, so WriteString goes on and creates it.
    if (!f.exists()) return std::string();
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

std::string ReadString(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
    std::optional<std::string> text = Load(file);
    if (!text) return defaultValue;
    std::optional<std::string> value = FindValue(*text, section, key);
    return value ? *value : defaultValue;
}

int ReadInteger(const std::string& file, const std::string& section, const std::string& key,
                int defaultValue) {
    std::optional<std::string> text = Load(file);
    if (!text) return defaultValue;
    std::optional<std::string> value = FindValue(*text, section, key);
    if (!value) return defaultValue;
    return ParseInteger(*value).value_or(defaultValue);
}

void WriteString(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value) {
    const std::string failure = "Unable to write to " + file;
    // An unreadable old file is not treated as empty: that would replace it with one key.
    std::optional<std::string> text = Load(file);
    if (!text) throw EIniFileException(failure);
    const std::string updated = SetValue(*text, section, key, value);

    QSaveFile out(NativePath(file));
    if (!out.open(QIODevice::WriteOnly)) throw EIniFileException(failure);
    qint64 written = out.write(updated.data(), static_cast<qint64>(updated.size()));
    if (written != static_cast<qint64>(updated.size())) {
        // Discards the temporary file, so a short write never replaces the old file.
        out.cancelWriting();
        throw EIniFileException(failure);
    }
    // commit renames the temporary file over the target; until it succeeds the old file stays as
    // it was.
    if (!out.commit()) throw EIniFileException(failure);
}

void WriteInteger(const std::string& file, const std::string& section, const std::string& key,
                  int value) {
    WriteString(file, section, key, std::to_string(value));
}

}  // namespace platform::ini
