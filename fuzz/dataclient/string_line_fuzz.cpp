// Reads arbitrary bytes as a received message. Every field read must either succeed within the
// data area or raise the layout's own exception; fields that read back must survive a rebuild.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dataclient/string_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TRdaStringLine line;
    try {
        line.Read(input);
    } catch (const EStringLineException&) {
        if (size >= TRdaStringLine::kHeaderSize) std::abort();
        return 0;
    }
    if (line.Data().size() != size - TRdaStringLine::kHeaderSize) std::abort();

    const int count = line.FieldCount();
    std::vector<std::string> fields;
    bool damaged = false;
    for (int i = 0; i < count; ++i) {
        try {
            std::string f = line.ReadText();
            if (f.size() > line.Data().size()) std::abort();
            fields.push_back(std::move(f));
        } catch (const EStringLineException&) {
            damaged = true;
            break;
        }
    }
    // Integer reads either convert or raise the conversion error.
    TRdaStringLine again = line;
    for (int i = 0; i < count + 1; ++i) {
        try {
            (void)again.ReadInteger();
        } catch (const EConvertError&) {
        } catch (const EStringLineException&) {
            break;
        }
    }
    if (damaged || count == 0) return 0;

    TRdaStringLine rebuilt;
    rebuilt.SetObjectId(line.ObjectId());
    if (line.Token() <= TRdaStringLine::kMaxToken) rebuilt.SetToken(line.Token());
    for (int i = 0; i < count; ++i) rebuilt.AddField(fkText, fields[i]);
    TRdaStringLine back = TRdaStringLine::Parse(rebuilt.Serialize());
    if (back.FieldCount() != count || back.ObjectId() != line.ObjectId()) std::abort();
    for (int i = 0; i < count; ++i)
        if (back.ReadText() != fields[i]) std::abort();
    // After the last field reading starts over.
    if (back.ReadText() != fields[0]) std::abort();
    return 0;
}
