/*
 * Reads and writes the server keys of the VynServer INI section. Reads take any file path and
 * check only positive ports; writes always go to the program's own INI file.
 */
#include "app/server_ini.h"

#include "app/company_code_text.h"
#include "app/port_text.h"
#include "app/program_paths.h"
#include "platform/ini_file.h"

namespace installer {

ServerLocation ReadServerIni(const std::string& file) {
    namespace ini = platform::ini;
    ServerLocation location;
    location.Host = ini::ReadString(file, kServerSection, "VynServerHost");
    location.HostIP = ini::ReadString(file, kServerSection, "VynServerHostIP");
    location.Port = ini::ReadInteger(file, kServerSection, "VynServerPort", 0);
    // 0 and negative ports steer resolution (go on, stop as it is); a positive one is used as
    // it stands, so it has to be a port.
    if (location.Port > 0) RequirePort(location.Port, "The INI file " + file);
    return location;
}

ServerLocation ReadCompanyIni(const std::string& code) {
    // A code that cannot name a file reads as an empty location with port 0, so resolution moves
    // on to the next source.
    if (!CodeCanNameAFile(code)) return {};
    return ReadServerIni(FileBesideProgram(code + ".ini"));
}

void WriteServerIni(const std::string& host, const std::string& hostIp, int port) {
    namespace ini = platform::ini;
    const std::string file = ProgramIniFile();
    // An empty host or address is skipped, so a value already in the file stays there; the port is
    // always written.
    if (!host.empty()) ini::WriteString(file, kServerSection, "VynServerHost", host);
    if (!hostIp.empty()) ini::WriteString(file, kServerSection, "VynServerHostIP", hostIp);
    ini::WriteInteger(file, kServerSection, "VynServerPort", port);
}

void WriteWebServerIni(const std::string& webHost, const std::string& lanAddress,
                       const std::string& isapiPath, int webPort) {
    namespace ini = platform::ini;
    const std::string file = ProgramIniFile();
    // Unlike WriteServerIni, every key is written here, empty or not.
    ini::WriteString(file, kServerSection, "WebServerHost", webHost);
    ini::WriteInteger(file, kServerSection, "WebServerPort", webPort);
    ini::WriteString(file, kServerSection, "WebVynServerLANIP", lanAddress);
    ini::WriteString(file, kServerSection, "WebISAPIDLL", isapiPath);
}

}  // namespace installer
