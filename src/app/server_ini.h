#pragma once
// The "VynServer" section of the installer's INI files: where the data server is, and what the
// HTTP install used. Reads take any INI file beside the program; writes go to the program's
// own INI file only, each key replacing the file atomically (platform/ini_file.h).
#include <string>

#include "app/server_location.h"

namespace installer {

inline constexpr char kServerSection[] = "VynServer";
inline constexpr char kDefaultIniName[] = "vynDefault.ini";

// Host, HostIP and Port from file; a missing file or key reads as empty, empty and 0, and so
// does a port that is not an integer. A port of 0 or below is returned as it is (resolution
// gives both a meaning); one above 65535 raises EPortOutOfRange naming the file and the value.
ServerLocation ReadServerIni(const std::string& file);

// The company's own INI file beside the program, CODE.ini. Only for a code that can name a
// file there (CodeCanNameAFile); for any other code it reads as a missing file.
ServerLocation ReadCompanyIni(const std::string& code);

// In the program's own INI file (created when missing): "VynServerHost" when host is not
// empty, "VynServerHostIP" when hostIp is not empty, and always "VynServerPort". Raises
// platform::ini::EIniFileException when the file cannot be written.
void WriteServerIni(const std::string& host, const std::string& hostIp, int port);

// In the program's own INI file: "WebServerHost", "WebServerPort", "WebVynServerLANIP" and
// "WebISAPIDLL", in this order.
void WriteWebServerIni(const std::string& webHost, const std::string& lanAddress,
                       const std::string& isapiPath, int webPort);

}  // namespace installer
