#include "support/tinyproxy_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

constexpr int kStartMs = 10000;
constexpr int kAttempts = 3;
// What precedes a request line in tinyproxy's log at level Info:
// "CONNECT   Dec 13 16:25:21.249 [29114]: Request (file descriptor 5): GET http://... HTTP/1.1".
constexpr char kRequestMarker[] = "]: Request (file descriptor ";

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// tinyproxy refuses to run as root: started by root (as the tests are here and in CI), it
// switches to nobody and nobody's group, whatever that group is called on this system.
std::string UserLines() {
    if (::geteuid() != 0) return {};
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) throw std::runtime_error("tinyproxy runs as root and there is no user nobody");
    const group* group = ::getgrgid(nobody->pw_gid);
    return std::string("User nobody\nGroup ") + (group ? group->gr_name : "nogroup") + "\n";
}

}  // namespace

TinyproxyServer::TinyproxyServer(const std::string& basicAuthUser,
                                 const std::string& basicAuthPassword) {
    const std::string program = FindProgram({"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"});
    if (program.empty()) throw std::runtime_error("tinyproxy is not installed (scripts/setup.sh)");
    const std::string dir = folder_.Path();
    // The log is written after the switch to the unprivileged user.
    ::chmod(dir.c_str(), 0777);
    for (int attempt = 0; attempt < kAttempts && !process_; ++attempt) {
        port_ = FreeLoopbackPort();
        std::string conf =
            "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nLogFile \"" +
            dir + "/tinyproxy.log\"\nLogLevel Info\nMaxClients 32\nTimeout 60\n" + UserLines();
        if (!basicAuthUser.empty())
            conf += "BasicAuth " + basicAuthUser + " " + basicAuthPassword + "\n";
        WriteText(dir + "/tinyproxy.conf", conf);
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-d", "-c", dir + "/tinyproxy.conf"},
            dir + "/output.log");
        if (WaitForListener(port_, kStartMs)) process_ = std::move(process);
    }
    if (!process_) {
        throw std::runtime_error("tinyproxy did not start: " + folder_.ReadLog("output.log") +
                                 folder_.ReadLog("tinyproxy.log"));
    }
}

TinyproxyServer::~TinyproxyServer() {
    if (process_) process_->Stop();
}

std::string TinyproxyServer::Name() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string TinyproxyServer::Log() const {
    return folder_.ReadLog("tinyproxy.log");
}

std::vector<std::string> TinyproxyServer::Requests() const {
    std::vector<std::string> requests;
    const std::string text = Log();
    std::size_t from = 0;
    // Only complete lines: one being written has no line break yet.
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = text.substr(from, end - from);
        const std::size_t marker = line.find(kRequestMarker);
        if (marker == std::string::npos) continue;
        const std::size_t colon = line.find(": ", marker + sizeof kRequestMarker - 1);
        if (colon != std::string::npos) requests.push_back(line.substr(colon + 2));
    }
    return requests;
}

std::vector<std::string> TinyproxyServer::WaitForRequests(std::size_t count, int waitMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        std::vector<std::string> requests = Requests();
        if (requests.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return requests;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace testsupport
