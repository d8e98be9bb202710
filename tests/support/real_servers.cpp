/*
 * Starts vsftpd or nginx as a child process on a loopback port and reads their logs back as
 * records. Each constructor fills the @NAME@ markers of a configuration template, writes it into
 * the served folder, starts the program and waits for it to listen. It retries up to kAttempts
 * times with a new port, and after the last failure throws with the program's output and its own
 * log. Transfers and Requests parse only complete log lines, and the WaitFor helpers poll them
 * until enough entries appear or the time is up.
 */
#include "support/real_servers.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

// The text with every @NAME@ replaced.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    // Each pair is filled in turn, and the next search starts after the inserted value, so a value
    // that contains its own marker is not expanded again. Example: "p=@PORT@" with PORT=5000 gives
    // "p=5000".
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
    // The stream state is checked after the write, so a file that cannot be opened and a write
    // that fails both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Each start attempt waits at most kStartMs, so a constructor that fails waits up to about 30 s in
// all before it throws.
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
xferlog_enable=YES
xferlog_std_format=YES
xferlog_file=@DIR@/xferlog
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
  log_format csiu_sent "$status\t$body_bytes_sent\t$request_method\t$request_uri\t$http_range";
  access_log @DIR@/access.log csiu_sent;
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

// Splits on any run of whitespace and never yields an empty word, so "a  b" gives two words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Unlike Words, this keeps empty fields: "a\t\tb" gives three fields, and an empty line gives one
// empty field.
std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(separator, from)) != std::string::npos; from = at + 1) {
        fields.push_back(line.substr(from, at - from));
    }
    fields.push_back(line.substr(from));
    return fields;
}

// The whole text must be a number, else the result is -1: "12" gives 12, while "12x", "-" and a
// value out of range all give -1.
std::int64_t Number(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long n = std::stoll(text, &used);
        return used == text.size() ? n : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// The lines of a log that are complete (a line being written has no line break yet).
std::vector<std::string> LogLines(const std::string& text) {
    // Text after the last line break is dropped: "a\nb" gives only "a".
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
        lines.push_back(text.substr(from, at - from));
    }
    return lines;
}

// Calls read every 20 ms until it returns at least count entries or the deadline passes, and
// returns the last result either way, so it may hold fewer than count. With waitMs 0, read runs
// once.
template <typename Read>
auto WaitFor(std::size_t count, int waitMs, const Read& read) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        auto entries = read();
        if (entries.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return entries;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

// The standard transfer log: "Www Mmm dd hh:mm:ss yyyy seconds host bytes path type action
// direction access user service authentication user-id status", the status c (complete) or
// i (incomplete).
std::vector<FtpLoggedTransfer> VsftpdServer::Transfers() const {
    std::vector<FtpLoggedTransfer> transfers;
    for (const std::string& line : LogLines(folder_.ReadLog("xferlog"))) {
        const std::vector<std::string> words = Words(line);
        // Five date words, the seconds and the host come before the bytes at index 7 and the path
        // at index 8, and nine words follow the path. A line of fewer than 18 words is skipped.
        constexpr std::size_t kBefore = 8, kAfter = 9;
        if (words.size() < kBefore + 1 + kAfter) continue;
        FtpLoggedTransfer transfer;
        // A byte count that is not a number becomes -1.
        transfer.bytes = Number(words[7]);
        // A path with spaces arrives as several words. Everything between index 8 and the last
        // nine words is joined back with single spaces, so a run of spaces inside a path becomes
        // one.
        for (std::size_t i = kBefore; i < words.size() - kAfter; ++i) {
            transfer.path += (i > kBefore ? " " : "") + words[i];
        }
        // The status is the last word, and anything but c counts as incomplete.
        transfer.complete = words.back() == "c";
        transfers.push_back(transfer);
    }
    return transfers;
}

std::vector<FtpLoggedTransfer> VsftpdServer::WaitForTransfers(std::size_t count, int waitMs) const {
    return WaitFor(count, waitMs, [this] { return Transfers(); });
}

VsftpdServer::VsftpdServer() {
    const std::string program = FindProgram({"/usr/sbin/vsftpd"});
    if (program.empty()) throw std::runtime_error("vsftpd is not installed (scripts/setup.sh)");
    const std::string dir = folder_.Path();
    // The chroot of vsftpd's unprivileged helper.
    ::mkdir((dir + "/empty").c_str(), 0755);
    // The port is free when chosen but could be taken before the server binds it: try again.
    for (int attempt = 0; attempt < kAttempts && !process_; ++attempt) {
        // Each attempt takes a port anew and rewrites the configuration with it.
        port_ = FreeLoopbackPort();
        WriteText(dir + "/vsftpd.conf",
                  Fill(kVsftpdConf,
                       {{"PORT", std::to_string(port_)}, {"ROOT", folder_.Root()}, {"DIR", dir}}));
        // The process is kept only when the listener is ready. Otherwise the pointer is destroyed
        // at the end of the attempt, and the loop condition allows another try.
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, dir + "/vsftpd.conf"}, dir + "/output.log");
        // Besides the port, the wait is given "220", FTP's service-ready reply.
        if (WaitForListener(port_, kStartMs, "220")) process_ = std::move(process);
    }
    if (!process_) {
        // vsftpd.log follows the program's output, since the failure may show in either.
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
        // -e sends the error log into the folder from the start, before the configuration is read.
        // -p makes the folder the prefix, and -c names the configuration written above.
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-e", dir + "/error.log", "-p", dir, "-c",
                                     dir + "/nginx.conf"},
            dir + "/output.log");
        // Here the wait is for a listener on the port only, with no greeting expected.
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

std::vector<HttpLoggedRequest> NginxServer::Requests() const {
    std::vector<HttpLoggedRequest> requests;
    for (const std::string& line : LogLines(folder_.ReadLog("access.log"))) {
        const std::vector<std::string> fields = Fields(line, '\t');
        // Only lines with exactly the five tab-separated fields of the csiu_sent format are kept;
        // others are skipped.
        if (fields.size() != 5) continue;
        HttpLoggedRequest request;
        // A status that is not a number becomes -1.
        request.status = static_cast<int>(Number(fields[0]));
        request.bodyBytesSent = Number(fields[1]);
        request.method = fields[2];
        request.uri = fields[3];
        // nginx writes "-" for a header the request did not have.
        request.range = fields[4] == "-" ? std::string() : fields[4];
        requests.push_back(request);
    }
    return requests;
}

std::vector<HttpLoggedRequest> NginxServer::WaitForRequests(std::size_t count, int waitMs) const {
    return WaitFor(count, waitMs, [this] { return Requests(); });
}

}  // namespace testsupport
