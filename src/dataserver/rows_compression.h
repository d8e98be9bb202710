#pragma once
// Deflating a rows text for a rows reply whose compressed flag is set.
#include <string>
#include <string_view>

namespace server {

// zlib stream (window bits 15), level 1, memory level 8, default strategy, made by a single
// finishing deflate call over the whole text, which is what the client inflates.
// Throws Exception when zlib fails.
std::string DeflateRowsText(std::string_view text);

}  // namespace server
