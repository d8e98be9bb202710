#include "app/resolve_server.h"

#include "app/ask_company_code.h"
#include "app/company_code.h"
#include "app/company_code_text.h"
#include "app/installer_texts.h"
#include "app/program_paths.h"
#include "app/server_ini.h"
#include "app/server_local.h"
#include "app/server_lookup.h"
#include "dataclient/client_socket.h"
#include "platform/user_messages.h"

namespace installer {
namespace {

void ApplyLanRule(TRdaClientSocket& socket, ServerLocation& location) {
    if (location.Host.empty() || location.HostIP.empty()) return;
    // On the HTTP transport the workstation is not where the data server is reached from.
    if (socket.WebServer().AddCookie()) return;
    if (IsServerLocal(location.HostIP, location.Port)) location.Host.clear();
}

}  // namespace

ServerLocation ResolveServer(TRdaClientSocket& socket, std::string companyCode) {
    ServerLocation location;
    const AddressForm address = ParseAddressForm(companyCode);
    location.HostIP = address.hostIp;
    location.Port = address.port;
    if (location.Port > 0) return location;

    if (location.Port == 0 && !companyCode.empty()) location = ReadCompanyIni(companyCode);
    if (location.Port == 0 && companyCode.empty()) {
        location = ReadServerIni(FileBesideProgram(kDefaultIniName));
    }
    if (location.Port == 0 && companyCode.empty()) location = ReadServerIni(ProgramIniFile());
    if (location.Port == 0 && !companyCode.empty() && !HasFirstArgument()) {
        location = ReadServerIni(ProgramIniFile());
    }
    if (location.Port > 0) {
        ApplyLanRule(socket, location);
        return location;
    }
    if (location.Port < 0) return location;

    while (location.Port == 0) {
        if (companyCode.empty()) companyCode = AskCompanyCode(socket.ApplicationName);
        if (companyCode == kCancelCode) {
            location.Host = kTerminateMarker;
            return location;
        }
        location = ReadCompanyIni(companyCode);
        if (location.Port == 0) {
            location = LookupServer(socket, companyCode);
            if (location.Port > 0) WriteServerIni(location.Host, location.HostIP, location.Port);
        }
        if (location.Port > 0) ApplyLanRule(socket, location);
        if (location.Port == 0) {
            platform::CurrentUserMessages().Error(kIncorrectCompanyCode, kApplicationTitle);
            companyCode.clear();
        }
    }
    return location;
}

}  // namespace installer
