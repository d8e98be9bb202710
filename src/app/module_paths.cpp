#include "app/module_paths.h"

namespace installer {

std::string FtpModuleFolder(const std::string& serverVersion) {
    std::string folder = "/VynNetModules/v";
    if (!serverVersion.empty()) folder += serverVersion[0];
    if (serverVersion.size() > 2) folder += serverVersion.substr(2, 3);
    return folder + "/";
}

std::string HttpModuleFolder(const std::string& serverVersion, const std::string& companyCode) {
    if (!serverVersion.empty() && serverVersion[0] == '5') return "Extranet\\";
    return companyCode + "-VynModules/";
}

}  // namespace installer
