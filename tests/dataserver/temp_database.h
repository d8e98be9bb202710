#pragma once
// A database file in a fresh temporary folder, filled by a setup script, for the server tests.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/sqlite_db.h"

namespace server::testing {

class TempDatabase {
  public:
    // Creates the file and runs the script on a writable connection, then closes it.
    explicit TempDatabase(const std::string& script = {}) {
        EXPECT_TRUE(dir_.isValid());
        path_ = dir_.filePath("test.db").toStdString();
        auto db = SqliteDb::Open(path_, SqliteDb::Mode::kReadWriteCreate);
        if (!script.empty()) db->Execute(script);
    }

    const std::string& Path() const { return path_; }
    std::string Folder() const { return dir_.path().toStdString(); }
    std::shared_ptr<SqliteDb> ReadOnly() const {
        return SqliteDb::Open(path_, SqliteDb::Mode::kReadOnly);
    }
    std::shared_ptr<SqliteDb> Writable() const {
        return SqliteDb::Open(path_, SqliteDb::Mode::kReadWriteCreate);
    }

  private:
    QTemporaryDir dir_;
    std::string path_;
};

struct Def {
    const char* name;
    int type;
    int size;
};

// The field-definition text of these fields, spelt out: name 02 type 02 size 02 04 each.
inline std::string DefinitionText(std::initializer_list<Def> defs) {
    std::string out;
    for (const Def& d : defs) {
        out += std::string(d.name) + '\x02' + std::to_string(d.type) + '\x02' +
               std::to_string(d.size) + "\x02\x04";
    }
    return out;
}

// Splits a rows text without runs into rows of field texts.
inline std::vector<std::vector<std::string>> SplitRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    for (char c : text) {
        if (c == '\x02') {
            row.push_back(field);
            field.clear();
        } else if (c == '\x04') {
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

}  // namespace server::testing
