/*
 * Resolves a company code to the data server's location by trying sources in a fixed order: the
 * HOSTIP:PORT address form, then INI files beside the program, then a loop of dialog, company INI
 * file and directory lookup. Each source gives a ServerLocation whose port alone decides the
 * outcome through OutcomeOf: 0 means unknown, a negative port means stop. A found location passes
 * through the LAN rule, which may clear the host so that the LAN address is used. The optional
 * note callback gets a line for each source that answered.
 */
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

bool Found(const ServerLocation& location) {
    return OutcomeOf(location) == ResolutionOutcome::kFound;
}

bool NotFound(const ServerLocation& location) {
    return OutcomeOf(location) == ResolutionOutcome::kNotFound;
}

void ApplyLanRule(TRdaClientSocket& socket, ServerLocation& location, const ResolutionNote& note) {
    // Without both a host and a LAN address there is no choice to make, so the location stays as
    // it is.
    if (location.Host.empty() || location.HostIP.empty()) return;
    // On the HTTP transport the workstation is not where the data server is reached from.
    if (socket.WebServer().AddCookie()) return;
    // Clearing Host is what makes the install use HostIP; HostIP itself is never changed here.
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
    // A file that knows nothing (port 0) is not noted, so the log shows only sources that
    // answered, stop included.
    if (note && !NotFound(location)) note("server from " + file + ": " + Describe(location));
    return location;
}

ServerLocation ReadCompanyNoted(const std::string& companyCode, const ResolutionNote& note) {
    ServerLocation location = ReadCompanyIni(companyCode);
    if (note && !NotFound(location)) {
        note("server from " + companyCode + ".ini: " + Describe(location));
    }
    return location;
}

// Step 2: the INI files that may answer before anybody is asked.
ServerLocation ReadIniFiles(const std::string& companyCode, ServerLocation location,
                            const ResolutionNote& note) {
    // Only one of the first two branches can run. For example, code ACME tries ACME.ini, then the
    // program's INI file only when there is no first argument; no code tries vynDefault.ini, then
    // the program's INI file.
    if (NotFound(location) && !companyCode.empty()) {
        location = ReadCompanyNoted(companyCode, note);
    }
    if (NotFound(location) && companyCode.empty()) {
        location = ReadNoted(FileBesideProgram(kDefaultIniName), note);
    }
    if (NotFound(location) && companyCode.empty()) location = ReadNoted(ProgramIniFile(), note);
    if (NotFound(location) && !companyCode.empty() && !HasFirstArgument()) {
        location = ReadNoted(ProgramIniFile(), note);
    }
    return location;
}

// Step 4: the dialog, the code's INI file and the directory, until one of them answers.
ServerResolution AskUntilAnswered(TRdaClientSocket& socket, std::string companyCode,
                                  const ResolutionNote& note) {
    // The loop ends only by returning: on cancel, or when a source gives a port other than 0. An
    // unknown code is cleared, so the next pass asks the dialog again.
    for (;;) {
        if (companyCode.empty()) {
            companyCode = AskCompanyCode(socket.ApplicationName);
            if (note) note("company code from the dialog: " + companyCode);
        }
        if (companyCode == kCancelCode) return {ResolutionOutcome::kCancelled, {}};
        ServerLocation location = ReadCompanyNoted(companyCode, note);
        if (NotFound(location)) {
            location = LookupServer(socket, companyCode);
            if (note) note("directory lookup of " + companyCode + ": " + Describe(location));
            // Only a positive port is written; a location that is unknown or says stop never
            // reaches the INI file from here.
            if (Found(location)) WriteServerIni(location.Host, location.HostIP, location.Port);
        }
        if (Found(location)) ApplyLanRule(socket, location, note);
        // A stop from CODE.ini also returns here, without the LAN rule.
        if (!NotFound(location)) return {OutcomeOf(location), location};
        platform::CurrentUserMessages().Error(kIncorrectCompanyCode, kApplicationTitle);
        companyCode.clear();
    }
}

}  // namespace

ResolutionOutcome OutcomeOf(const ServerLocation& location) {
    // For example, port 8080 gives kFound, -1 gives kStop and 0 gives kNotFound; kCancelled never
    // comes from a location.
    if (location.Port > 0) return ResolutionOutcome::kFound;
    if (location.Port < 0) return ResolutionOutcome::kStop;
    return ResolutionOutcome::kNotFound;
}

ServerResolution ResolveServer(TRdaClientSocket& socket, std::string companyCode,
                               const ResolutionNote& note) {
    ServerLocation location;
    const AddressForm address = ParseAddressForm(companyCode);
    location.HostIP = address.hostIp;
    location.Port = address.port;
    if (Found(location)) {
        // Only RequirePort's check is wanted here (a port above 65535 raises); its result is
        // discarded.
        RequirePort(location.Port, "The command line argument " + companyCode);
        if (note) note("server from the address form " + companyCode);
        return {ResolutionOutcome::kFound, location};
    }
    location = ReadIniFiles(companyCode, location, note);
    // OutcomeOf never gives kCancelled; it is listed so that the switch names every enumerator.
    switch (OutcomeOf(location)) {
        case ResolutionOutcome::kFound:
            ApplyLanRule(socket, location, note);
            return {ResolutionOutcome::kFound, location};
        case ResolutionOutcome::kStop:
            return {ResolutionOutcome::kStop, location};
        case ResolutionOutcome::kNotFound:
        case ResolutionOutcome::kCancelled:
            break;
    }
    return AskUntilAnswered(socket, std::move(companyCode), note);
}

std::uint16_t RequireResolvedPort(const ServerLocation& location, const std::string& companyCode) {
    // The source text names the origin in EPortOutOfRange; code ACME gives "...that was found for
    // company code ACME".
    std::string source = "The data server setting that was found";
    if (!companyCode.empty()) source += " for company code " + companyCode;
    return RequirePort(location.Port, source);
}

}  // namespace installer
