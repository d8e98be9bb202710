#pragma once
// The installer's fixed endpoints: the directory server that knows every company's data
// server, the demo server (its host is also the initial text of the window's host edits; its
// web server carries the directory lookup on the HTTP route) and the FTP server of the module.
// Each is this machine by default and can be moved, for tests and administrators, by an
// environment variable holding HOST or HOST:PORT:
//   CSIU_DIRECTORY_SERVER  default localhost:9399
//   CSIU_DEMO_SERVER       default localhost:80
//   CSIU_FTP_SERVER        default localhost:21
// An empty variable counts as not set. The variables are read at each use.
#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace installer {

inline constexpr char kDefaultEndpointHost[] = "localhost";
inline constexpr int kDirectoryServerPort = 9399;
inline constexpr int kDemoWebServerPort = 80;
inline constexpr int kFtpServerPort = 21;
// The server extension of the demo web server that forwards to the directory server.
inline constexpr char kDemoIsapiPath[] = "isapi/RdaHttp.dll";

inline constexpr char kDirectoryServerVariable[] = "CSIU_DIRECTORY_SERVER";
inline constexpr char kDemoServerVariable[] = "CSIU_DEMO_SERVER";
inline constexpr char kFtpServerVariable[] = "CSIU_FTP_SERVER";

// An endpoint variable that holds no usable value; the message names the variable, its value
// and what it should look like.
class EEndpointSetting : public Exception {
  public:
    using Exception::Exception;
};

struct Endpoint {
    std::string host;
    int port = 0;
    bool operator==(const Endpoint&) const = default;
};

// HOST or HOST:PORT. HOST is 1 to 127 characters without blanks, control characters or ':';
// PORT is decimal digits only, 1 to 65535; without it the port is defaultPort. Pure: nothing
// when the text is not of that form, with the reason in *problem when given.
std::optional<Endpoint> ParseEndpoint(std::string_view text, int defaultPort,
                                      std::string* problem = nullptr);

// The endpoints as the environment sets them. Raise EEndpointSetting for a bad value.
Endpoint DirectoryServer();
Endpoint DemoServer();
Endpoint FtpServer();

// The demo server's host name: the initial text of the window's two host edits.
std::string DefaultDemoServerHost();

// Empty when all three variables are usable; otherwise the message of the first bad one.
// Programs check this at start, before anything depends on the endpoints.
std::string EndpointSettingsProblem();

}  // namespace installer
