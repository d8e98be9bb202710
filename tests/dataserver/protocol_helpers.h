#pragma once
// Requests as a client builds them and replies as a client reads them, for the server tests;
// and the database they run against: the demo database plus a table of 25 numbered rows.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "dataclient/frame.h"
#include "dataclient/string_line.h"
#include "dataclient/transforms.h"
#include "dataserver/demo_database.h"
#include "dataserver/sqlite_db.h"
#include "temp_database.h"

namespace server::testing {

// One field of a request: an integer (decimal text, kind 6) or a text.
struct Field {
    Field(int n) : integer(true), number(n) {}
    Field(const char* s) : text(s) {}
    Field(std::string s) : text(std::move(s)) {}
    bool integer = false;
    std::int32_t number = 0;
    std::string text;
};

inline TRdaStringLine Built(int token, int object_id, const std::vector<Field>& fields) {
    TRdaStringLine line;
    line.SetToken(token);
    line.SetObjectId(object_id);
    for (const Field& f : fields) {
        if (f.integer) {
            line.AddInteger(f.number);
        } else {
            line.AddText(f.text);
        }
    }
    return line;
}

// A request as the server receives it: serialised and read back.
inline TRdaStringLine Request(int token, int object_id, const std::vector<Field>& fields) {
    TRdaStringLine built = Built(token, object_id, fields);
    return TRdaStringLine::Parse(built.Serialize());
}

// A reply the server built, read as the client reads it.
inline TRdaStringLine AsReceived(TRdaStringLine reply) {
    return TRdaStringLine::Parse(reply.Serialize());
}

// A request frame as the client writes it.
inline std::string RequestFrame(int token, int object_id, const std::vector<Field>& fields,
                                TRdaTransforms& client) {
    TRdaStringLine built = Built(token, object_id, fields);
    return rda::EncodeMessage(built, client);
}

// The select request the installer sends for sql: RowsToReturn -1, no options, no params.
inline std::string SelectFrame(int object_id, const std::string& sql, TRdaTransforms& client,
                               int rows = -1) {
    return RequestFrame(3, object_id, {sql, rows, 0, "\x05"}, client);
}

// Reply frame bodies as the client reads them.
inline TRdaStringLine ClientRead(const std::string& body, TRdaTransforms& client) {
    auto message = rda::DecodeMessage(body, client);
    EXPECT_TRUE(message.has_value());
    return message ? *message : TRdaStringLine();
}

inline constexpr int kItemRows = 25;

// The demo database at folder/name with ITEMS (ID INTEGER, NAME VARCHAR(20)): 1 'N1' ... 25.
inline std::string MakeTestDatabase(const QTemporaryDir& folder,
                                    const std::string& name = "rda.sqlite") {
    const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
    EnsureDemoDatabase(path);
    auto db = SqliteDb::Open(path, SqliteDb::Mode::kReadWriteCreate);
    db->Execute(
        "CREATE TABLE ITEMS (ID INTEGER, NAME VARCHAR(20));"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
        "INSERT INTO ITEMS SELECT i, 'N' || i FROM n;");
    return path;
}

// Rows texts without runs are split by SplitRows (temp_database.h).
inline auto RowsOf(const std::string& text) {
    return SplitRows(text);
}

}  // namespace server::testing
