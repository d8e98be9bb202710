#include "app/resolve_server.h"

#include "app/ask_company_code.h"
#include "app/company_code.h"
#include "app/company_code_text.h"
#include "app/installer_texts.h"
#include "app/port_text.h"
#include "app/program_paths.h"
#include "app/server_ini.h"
#include "app/server_local.h"
#include "app/server_lookup.h"
#include "dataclient/client_socket.h"
#include "platform/user_messages.h"

namespace installer {
namespace {

std::string Describe(const ServerLocation& location) {
    return "host \"" + location.Host + "\", LAN address \"" + location.HostIP + "\", port " +
           std::to_string(location.Port);
}

void ApplyLanRule(TRdaClientSocket& socket, ServerLocation& location, const ResolutionNote& note) {
    if (location.Host.empty() || location.HostIP.empty()) return;
    // On the HTTP transport the workstation is not where the data server is reached from.
    if (socket.WebServer().AddCookie()) return;
    if (IsServerLocal(location.HostIP, location.Port)) {
        location.Host.clear();
        if (note) note("the LAN address answers the echo probe: the server is reached by it");
    } else if (note) {
        note("the LAN address does not answer the echo probe: the server is reached by its host");
    }
}

// Reads one INI file, telling note what it found there.
ServerLocation ReadNoted(const std::string& file, const ResolutionNote& note) {
    ServerLocation location = ReadServerIni(file);
    if (note && location.Port != 0) note("server from " + file + ": " + Describe(location));
    return location;
}

}  // namespace

ServerLocation ResolveServer(TRdaClientSocket& socket, std::string companyCode,
                             const ResolutionNote& note) {
    ServerLocation location;
    const AddressForm address = ParseAddressForm(companyCode);
    location.HostIP = address.hostIp;
    location.Port = address.port;
    if (location.Port > 0) {
        RequirePort(location.Port, "The command line argument " + companyCode);
        if (note) note("server from the address form " + companyCode);
        return location;
    }

    if (location.Port == 0 && !companyCode.empty()) {
        location = ReadCompanyIni(companyCode);
        if (note && location.Port != 0) {
            note("server from " + companyCode + ".ini: " + Describe(location));
        }
    }
    if (location.Port == 0 && companyCode.empty()) {
        location = ReadNoted(FileBesideProgram(kDefaultIniName), note);
    }
    if (location.Port == 0 && companyCode.empty()) location = ReadNoted(ProgramIniFile(), note);
    if (location.Port == 0 && !companyCode.empty() && !HasFirstArgument()) {
        location = ReadNoted(ProgramIniFile(), note);
    }
    if (location.Port > 0) {
        ApplyLanRule(socket, location, note);
        return location;
    }
    if (location.Port < 0) return location;

    while (location.Port == 0) {
        if (companyCode.empty()) {
            companyCode = AskCompanyCode(socket.ApplicationName);
            if (note) note("company code from the dialog: " + companyCode);
        }
        if (companyCode == kCancelCode) {
            location.Host = kTerminateMarker;
            return location;
        }
        location = ReadCompanyIni(companyCode);
        if (note && location.Port != 0) {
            note("server from " + companyCode + ".ini: " + Describe(location));
        }
        if (location.Port == 0) {
            location = LookupServer(socket, companyCode);
            if (note) note("directory lookup of " + companyCode + ": " + Describe(location));
            if (location.Port > 0) WriteServerIni(location.Host, location.HostIP, location.Port);
        }
        if (location.Port > 0) ApplyLanRule(socket, location, note);
        if (location.Port == 0) {
            platform::CurrentUserMessages().Error(kIncorrectCompanyCode, kApplicationTitle);
            companyCode.clear();
        }
    }
    return location;
}

std::uint16_t RequireResolvedPort(const ServerLocation& location, const std::string& companyCode) {
    std::string source = "The data server setting that was found";
    if (!companyCode.empty()) source += " for company code " + companyCode;
    return RequirePort(location.Port, source);
}

}  // namespace installer
