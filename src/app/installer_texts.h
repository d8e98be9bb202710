#pragma once
// The installer's own texts and fixed settings. The endpoints that can be moved (the demo,
// directory and FTP servers) are in fixed_endpoints.h.
#include "dataclient/default_settings.h"

namespace installer {

inline constexpr char kApplicationTitle[] = "Customer Service Install Utility";
inline constexpr char kWindowCaption[] = "Customer Self-Service Module Install Utility";
inline constexpr char kTransportTcpIp[] = "TCP/IP";
inline constexpr char kTransportHttp[] = "HTTP";
inline constexpr char kNotTested[] = "NotTested";
inline constexpr char kSuccess[] = "Success";
inline constexpr char kFailed[] = "Failed";
inline constexpr char kTerminateMarker[] = "TERMINATE";

inline constexpr char kVersionQuery[] =
    "Select T.\"Comp_Name\", T.\"Version Number\" From SY_MASTR T";
inline constexpr const char* kPreLoginUser = rda::kDemoUserName;
inline constexpr const char* kPreLoginPassword = rda::kDemoPassword;
inline constexpr char kHttpRdaAddress[] = "127.0.0.1";
inline constexpr int kDefaultRdaPort = rda::kDefaultDataPort;
inline constexpr int kDefaultWebPort = rda::kDefaultWebPort;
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
inline constexpr char kInstallNotAvailable[] =
    "Installing the Customer Service module is not available in this build of the installer.";

}  // namespace installer
