#pragma once
// Where a server's module lies, by the server's version: the FTP folder and the folder of the
// web server's plain GET.
#include <string>

namespace installer {

// "/VynNetModules/v" + the version's first character + its characters 3 to 5 (fewer when the
// text is shorter) + "/": 6.251 gives /VynNetModules/v6251/, 5.10 gives /VynNetModules/v510/.
std::string FtpModuleFolder(const std::string& serverVersion);

// "Extranet\" (one backslash, the web server's own path form) for a version beginning with
// "5"; otherwise the company code + "-VynModules/".
std::string HttpModuleFolder(const std::string& serverVersion, const std::string& companyCode);

}  // namespace installer
