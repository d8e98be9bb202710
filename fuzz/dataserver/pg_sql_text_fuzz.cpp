// Feeds arbitrary SQL text to the PostgreSQL marker numbering and the first-keyword reader.
// Numbering never reads past the text, never leaves a marker behind (numbering its own output
// finds none), names each marker once whatever its letter case, and leaves text without a
// colon as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dataserver/pg_sql_text.h"
#include "platform/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    const server::PgStatementText text = server::NumberMarkers(sql);
    if (!server::NumberMarkers(text.sql).markers.empty()) std::abort();
    for (std::size_t i = 0; i < text.markers.size(); ++i) {
        if (text.markers[i].size() < 2 || text.markers[i][0] != ':') std::abort();
        for (std::size_t j = 0; j < i; ++j) {
            if (platform::EqualsNoCase(text.markers[i], text.markers[j])) std::abort();
        }
    }
    if (sql.find(':') == std::string_view::npos && text.sql != sql) std::abort();
    const std::string keyword = server::FirstKeyword(sql);
    if (keyword.size() > sql.size()) std::abort();
    return 0;
}
