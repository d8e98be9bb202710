#include "support/real_servers.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

// The text with every @NAME@ replaced.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        const std::string marker = "@" + name + "@";
        for (std::size_t at = text.find(marker); at != std::string::npos;
             at = text.find(marker, at + value.size())) {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

constexpr int kStartMs = 10000;
constexpr int kAttempts = 3;

// Anonymous logins only, read-only, passive mode on 127.0.0.1; the sandboxing that needs
// namespaces is off, as a test machine may not allow it.
constexpr char kVsftpdConf[] = R"(listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=@PORT@
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=NO
anon_root=@ROOT@
secure_chroot_dir=@DIR@/empty
pasv_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
vsftpd_log_file=@DIR@/vsftpd.log
)";

// One process in the foreground, every path inside the folder: nothing of the system's own
// nginx setup is read or written.
constexpr char kNginxConf[] = R"(daemon off;
master_process off;
worker_processes 1;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path @DIR@/body;
  proxy_temp_path @DIR@/proxy;
  fastcgi_temp_path @DIR@/fastcgi;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:@PORT@;
    root @ROOT@;
@EXTRA@
  }
}
)";

}  // namespace

VsftpdServer::VsftpdServer() {
    const std::string program = FindProgram({"/usr/sbin/vsftpd"});
    if (program.empty()) throw std::runtime_error("vsftpd is not installed (scripts/setup.sh)");
    const std::string dir = folder_.Path();
    // The chroot of vsftpd's unprivileged helper.
    ::mkdir((dir + "/empty").c_str(), 0755);
    // The port is free when chosen but could be taken before the server binds it: try again.
    for (int attempt = 0; attempt < kAttempts && !process_; ++attempt) {
        port_ = FreeLoopbackPort();
        WriteText(dir + "/vsftpd.conf",
                  Fill(kVsftpdConf,
                       {{"PORT", std::to_string(port_)}, {"ROOT", folder_.Root()}, {"DIR", dir}}));
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, dir + "/vsftpd.conf"}, dir + "/output.log");
        if (WaitForListener(port_, kStartMs, "220")) process_ = std::move(process);
    }
    if (!process_) {
        throw std::runtime_error("vsftpd did not start: " + folder_.ReadLog("output.log") +
                                 folder_.ReadLog("vsftpd.log"));
    }
}

VsftpdServer::~VsftpdServer() {
    if (process_) process_->Stop();
}

NginxServer::NginxServer(const std::string& serverConfig) {
    const std::string program = FindProgram({"/usr/sbin/nginx"});
    if (program.empty()) throw std::runtime_error("nginx is not installed (scripts/setup.sh)");
    const std::string dir = folder_.Path();
    for (int attempt = 0; attempt < kAttempts && !process_; ++attempt) {
        port_ = FreeLoopbackPort();
        WriteText(dir + "/nginx.conf", Fill(kNginxConf, {{"PORT", std::to_string(port_)},
                                                         {"ROOT", folder_.Root()},
                                                         {"DIR", dir},
                                                         {"EXTRA", serverConfig}}));
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-e", dir + "/error.log", "-p", dir, "-c",
                                     dir + "/nginx.conf"},
            dir + "/output.log");
        if (WaitForListener(port_, kStartMs)) process_ = std::move(process);
    }
    if (!process_) {
        throw std::runtime_error("nginx did not start: " + folder_.ReadLog("output.log") +
                                 folder_.ReadLog("error.log"));
    }
}

NginxServer::~NginxServer() {
    if (process_) process_->Stop();
}

}  // namespace testsupport
