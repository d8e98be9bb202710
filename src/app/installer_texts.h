/*
 * Holds the constant texts, queries, ports, file names and logins that the installer's flows and
 * window share. Several alias the data client's defaults so both sides use the same values.
 */
#pragma once
// The installer's own texts and fixed settings. The endpoints that can be moved (the demo,
// directory and FTP servers) are in fixed_endpoints.h.
#include "dataclient/default_settings.h"

namespace installer {

inline constexpr char kApplicationTitle[] = "Customer Service Install Utility";
// The main window's title bar text.
inline constexpr char kWindowCaption[] = "Customer Self-Service Module Install Utility";
inline constexpr char kTransportTcpIp[] = "TCP/IP";
inline constexpr char kTransportHttp[] = "HTTP";
// The initial text of both transport status labels in the window.
inline constexpr char kNotTested[] = "NotTested";
inline constexpr char kSuccess[] = "Success";
inline constexpr char kFailed[] = "Failed";
inline constexpr char kTerminateMarker[] = "TERMINATE";

// The first version query; kTcpIpVersionQuery below is the second.
inline constexpr char kVersionQuery[] =
    "Select T.\"Comp_Name\", T.\"Version Number\" From SY_MASTR T";
// Reuses the data client's demo login rather than keeping a copy.
inline constexpr const char* kPreLoginUser = rda::kDemoUserName;
inline constexpr const char* kPreLoginPassword = rda::kDemoPassword;
inline constexpr char kHttpRdaAddress[] = "127.0.0.1";
// The initial texts of the window's two port edits.
inline constexpr int kDefaultRdaPort = rda::kDefaultDataPort;
inline constexpr int kDefaultWebPort = rda::kDefaultWebPort;
// The initial text of the window's hidden RdaHttpEdit, which RdaHttpText still reads.
inline constexpr char kDefaultRdaHttpDll[] = "isapi/Rdahttp.dll";

inline constexpr char kTestSucceeded[] =
    "An Internet Connection to the Server was Successful!\r\nPlease press the 'Install' button "
    "to continue.";
inline constexpr char kTestFailed[] =
    "An Internet Connection could NOT be made to the Server.\r\nPlease contact your Supplier for "
    "further assistance. Thank You.";
inline constexpr char kInstallSucceeded[] =
    "The Customer Service module has been successfully installed.";
inline constexpr char kInstallFailed[] =
    "The Customer Service module has NOT been installed.\r\nPlease contact your Supplier for "
    "further assistance. Thank You.";
inline constexpr char kModuleInUse[] =
    "This VynNet Module is currently in use!\r\nExit the VynNet Module and try again.";
inline constexpr char kModuleNotAvailable[] =
    "This VynNet Module is not currently available for Download.";

// The second version query, for servers whose version does not begin with "5".
inline constexpr char kTcpIpVersionQuery[] = "Select CompanyName,VersionNumber From SYMASTER";
// Unlike the TCP/IP query, this one also returns CompanyCode: three columns instead of two.
inline constexpr char kHttpVersionQuery[] =
    "Select CompanyCode,CompanyName,VersionNumber From SYMASTER";
inline constexpr char kVersionError[] = "ERROR";

// The module and its INI file, in the current folder.
inline constexpr char kTcpIpModule[] = "Tolm.exe";
inline constexpr char kHttpModule[] = "WebTolm.exe";
inline constexpr char kInstallerIni[] = "TolmInstall.ini";
inline constexpr char kTcpIpModuleIni[] = "Tolm.ini";
inline constexpr char kHttpModuleIni[] = "WebTolm.ini";

// The FTP login: the conventional anonymous user with a mail-style password.
inline constexpr char kFtpUser[] = "anonymous";
inline constexpr char kFtpPassword[] = "caller@remote";

}  // namespace installer
