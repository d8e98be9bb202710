// Server information (token 48): what the server tells about itself, by information code.
#include <fstream>

#include "dataclient/client_socket.h"
#include "dataclient/client_update.h"
#include "dataclient/param_list.h"
#include "platform/format_settings.h"

namespace {

std::string FirstItemText(const TRdaParamList& list) {
    return list.Count() > 0 ? list[0].AsString() : std::string();
}

// The server's version number; 0 when its text is no number.
double ServerVersionOf(const TRdaParamList& list) {
    const std::string text = FirstItemText(list);
    const char separator = platform::SystemFormatSettings().decimal_separator;
    double version = 0.0;
    if (text.find(separator) == std::string::npos && text.size() >= 2) {
        // A server on another locale writes its own separator, found in second place ("3,5").
        // A one-character text has none and is read as it stands.
        if (!platform::TryStrToFloat(text, version, text[1])) version = 0.0;
    } else if (!platform::TryStrToFloat(text, version)) {
        version = 0.0;
    }
    return version;
}

// Saved once, to the file the socket names, which is then forgotten.
void SaveMetadataCache(std::string& fileName, const TRdaParamList& list) {
    if (fileName.empty()) return;
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    const std::string text = FirstItemText(list);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    fileName.clear();
}

// The SQL syntax of dataset updates, as the server reports it; items it leaves out stay.
void TakeSqlMasks(TRdaClientSocket& socket, const TRdaParamList& list) {
    if (auto* item = list.FindParam("DateMaskForSQL")) socket.DateMaskForSQL = item->AsString();
    if (auto* item = list.FindParam("DateTimeMaskForSQL"))
        socket.DateTimeMaskForSQL = item->AsString();
    if (auto* item = list.FindParam("TimeMaskForSQL")) socket.TimeMaskForSQL = item->AsString();
    if (auto* item = list.FindParam("SQLOptions"))
        socket.SQLOptions = static_cast<unsigned>(item->AsInteger());
    if (auto* item = list.FindParam("UpdateSQLSyntax")) socket.UpdateSQLSyntax = item->AsString();
}

// The patch program of patch updates, saved beside the program.
void SavePatcher(const TRdaParamList& list) {
    const TRdaParamItem* item = list.FindParam(rda::server_info::kPatcherItem);
    // An empty patch program would only make the next patch update fail later, and less clearly.
    if (!item || item->IsNull()) return;
    rda::SavePatchProgram(item->AsBlob(), rda::CurrentRestartTarget());
}

}  // namespace

void TRdaClientSocket::HandleServerInfoReply(TRdaStringLine& message) {
    const int code = message.ReadInteger();
    TRdaParamList list;
    list.LoadFromString(message.ReadText());
    HandleServerInfo(code, list);
}

void TRdaClientSocket::HandleServerInfo(int code, TRdaParamList& list) {
    if (OnServerUtilityInfoEvent) OnServerUtilityInfoEvent(this, code, list);
    switch (code) {
        case rda::server_info::kVersion:
            receive_.serverVersion = ServerVersionOf(list);
            break;
        case rda::server_info::kMetadata:
            SaveMetadataCache(CacheMetaDataFileName, list);
            break;
        case rda::server_info::kSqlMasks:
            TakeSqlMasks(*this, list);
            break;
        case rda::server_info::kClientPatcher:
            SavePatcher(list);
            break;
        case rda::server_info::kPing:
            SendCodedMessage(rda::coded::kPing, "ping");
            break;
        default:
            break;
    }
}
