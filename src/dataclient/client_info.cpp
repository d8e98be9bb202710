/*
 * Fills the client information list before each login and renders it, with the application version
 * and list marker in front, as the text of the login message's last field.
 */
#include "dataclient/client_info.h"

#include <filesystem>

#include "dataclient/client_update.h"
#include "dataclient/protocol_codes.h"
#include "platform/process_env.h"

void TRdaClientInformation::BeforeLogin(const std::string& patchFile,
                                        const std::string& programFilePath) {
    // An existing "NeedPatcher" item returns early, so repeated logins never add it twice.
    if (patchFile.empty() || list_.FindParam(rda::kNeedPatcherItem)) return;
    const std::filesystem::path folder = std::filesystem::path(programFilePath).parent_path();
    if (platform::FileExists((folder / rda::kPatcherName).string())) return;
    TRdaParamItem& item = list_.Add();
    item.Name(rda::kNeedPatcherItem);
    item.AsString("");
}

std::string TRdaClientInformation::LoginField(const std::string& applicationVersion) const {
    return applicationVersion + rda::kParamListMarker + list_.SaveToString(false);
}
