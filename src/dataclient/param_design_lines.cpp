// Parameter definitions saved by the design-time editors: one line per parameter, holding the
// name, the direction and the data type, each field ended by the byte 0x06.
#include <exception>

#include "dataclient/param_list.h"
#include "platform/exception.h"
#include "platform/format_settings.h"

namespace {

// The index-th field of a line; a field that no 0x06 ends reads as empty.
std::string_view DesignField(std::string_view line, int index) {
    std::size_t start = 0;
    for (int i = 0; i <= index; ++i) {
        const std::size_t end = line.find('\x06', start);
        if (end == std::string_view::npos) return {};
        if (i == index) return line.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

}  // namespace

void TRdaParamList::SetParamsFromDesignLines(const std::vector<std::string>* lines) {
    if (!lines) throw EDatabaseError("Nil list pass to prepare from design list");
    try {
        for (const std::string& line : *lines) {
            const std::string_view name = DesignField(line, 0);
            const std::int32_t direction = platform::StrToIntDef(DesignField(line, 1), 0);
            const std::int32_t type = platform::StrToIntDef(DesignField(line, 2), 0);
            TRdaParamItem& item = Add();
            item.Name(std::string(name));
            item.ParamType(static_cast<TRdaParamType>(static_cast<std::uint8_t>(direction)));
            const TFieldType data_type =
                type >= 1 && type <= kLastFieldType ? static_cast<TFieldType>(type) : ftString;
            item.DataType(data_type);
            item.Size(data_type == ftString ? 50 : 0);
            item.SetNull();
        }
    } catch (const std::exception&) {
        std::string text;
        for (const std::string& line : *lines) {
            text += line;
            text += "\r\n";
        }
        throw EDatabaseError("Problem created params from " + text);
    }
}
