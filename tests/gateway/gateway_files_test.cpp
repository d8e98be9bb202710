// rda-gateway's file serving (--files DIR): the module download of the HTTP route against the
// gateway in-process, the backslash of the request path, and nothing outside the folder.
#include "gateway/gateway_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gateway/gateway_options.h"
#include "gateway/http_gateway.h"
#include "netclients/http_get_to_file.h"
#include "netclients/net_exceptions.h"
#include "support/download_folder.h"
#include "support/ftp_peer.h"
#include "support/raw_client.h"
#include "support/served_folder.h"

namespace server {
namespace {

using testsupport::DownloadFolder;
using testsupport::PatternBytes;
using testsupport::ServedFolder;

// One answer read off a kept connection the way a client frames it: the head up to its blank
// line, then exactly the Content-Length bytes it announces (none for a HEAD). Status 0 when no
// whole head comes within 5 s.
struct Answer {
    int status = 0;
    std::string head;  // status line and fields, blank line included
    std::string body;

    // The value of a field as the gateway writes it ("Name: value"), or nullopt.
    std::optional<std::string> Field(const std::string& name) const {
        // The leading CRLF anchors the match to the start of a line, so the status line never
        // matches and "Range" does not match inside "\r\nContent-Range: ". The match is
        // case-sensitive and needs exactly one space after the colon.
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return std::nullopt;
        // The 4 skips the two CRLF bytes and the two bytes of ": ". For "ETag", the value starts 8
        // bytes after the match.
        const std::size_t from = at + 4 + name.size();
        // A field always has a CRLF after its value, because a whole head ends with a blank line.
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

// Reads the head one byte at a time so it never takes bytes from a pipelined answer that follows.
// After that it reads exactly Content-Length body bytes, or none when headOnly is set for a HEAD.
// On a timeout, a closed connection, or a head that is not HTTP/1.1, it returns with status 0.
Answer ReadAnswer(testsupport::RawClient& client, bool headOnly) {
    Answer answer;
    // One deadline covers the whole head, not each byte.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Stops at the first "\r\n\r\n", or at 16384 bytes so that an endless head cannot grow without
    // bound.
    while (answer.head.size() < 16384 &&
           (answer.head.size() < 4 || answer.head.compare(answer.head.size() - 4, 4, "\r\n\r\n"))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        const std::string byte = client.ReceiveExactly(1, static_cast<int>(left.count()));
        // An empty read means nothing came in time, and the status stays 0.
        if (byte.empty()) return answer;
        answer.head += byte;
    }
    // Twelve bytes is "HTTP/1.1 " plus a three-digit code. Shorter heads and heads with other
    // protocols keep status 0.
    if (answer.head.rfind("HTTP/1.1 ", 0) != 0 || answer.head.size() < 12) return answer;
    answer.status = std::stoi(answer.head.substr(9, 3));
    // With no Content-Length field the body counts as 0 bytes. A value that is not numeric makes
    // stoul throw.
    const std::size_t length = std::stoul(answer.Field("Content-Length").value_or("0"));
    // For a HEAD the announced length is not read, so the next ReadAnswer starts at the next head.
    if (!headOnly) answer.body = client.ReceiveExactly(length, 5000);
    return answer;
}

// Every entry in fields must end in its own CRLF, and the last CRLF ends the head. Without
// "Connection: close" the connection stays open for further requests.
std::string Request(const std::string& method, const std::string& target,
                    const std::string& fields = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n";
}

// Sets a file's modification time (seconds and nanoseconds since 1970).
void SetModified(const std::string& path, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time, and UTIME_OMIT leaves it unchanged. Only the
    // modification time is set.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    // A fatal assertion here returns from this helper only, so the calling test continues after a
    // failed utimensat.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// An empty expected value stands for rejection. Backslashes turn into slashes and repeated
// separators collapse. ".." inside a name is kept, but "." or ".." segments, a NUL byte, the root
// and the empty path are all refused.
TEST(GatewayFilesTest, RequestPathsBelowTheFolder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Extranet\\WebTolm.exe", "Extranet/WebTolm.exe"},
        {"/ACME-VynModules/WebTolm.exe", "ACME-VynModules/WebTolm.exe"},
        {"//a\\\\b//c", "a/b/c"},
        {"/a..b/c.", "a..b/c."},
        {"/", ""},
        {"", ""},
        {"/../etc/passwd", ""},
        {"/Extranet\\..\\..\\etc\\passwd", ""},
        {"/a/./b", ""},
        {"/a/..", ""},
        {std::string("/a\0b", 4), ""},
    };
    for (const auto& [path, relative] : cases) {
        const auto got = GatewayRelativePath(path);
        // Because "" marks rejection, no case can expect an empty relative path as a valid result.
        if (relative.empty()) {
            EXPECT_FALSE(got.has_value()) << path;
        } else {
            // ASSERT ends the test before *got could be read on an empty optional.
            ASSERT_TRUE(got.has_value()) << path;
            EXPECT_EQ(*got, relative) << path;
        }
    }
}

TEST(GatewayFilesTest, FilesOptionOnTheCommandLine) {
    auto line = ParseGatewayCommandLine({"--http-port", "8080", "--files", "/srv/modules"});
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.options.filesFolder, "/srv/modules");
    // "--files" as the last argument, with no folder after it, is an error rather than an empty
    // folder.
    EXPECT_EQ(ParseGatewayCommandLine({"--http-port", "8080", "--files"}).error,
              "--files needs a folder");
    EXPECT_NE(GatewayHelpText().find("--files DIR"), std::string::npos);
}

TEST(GatewayFilesTest, AMissingFolderIsReportedAtStart) {
    // Runs once with the folder present, which must not warn, and once with a name inside it that
    // this test never creates, which must warn.
    for (const bool there : {false, true}) {
        testsupport::DownloadFolder folder;
        GatewayOptions options;
        options.filesFolder = there ? folder.Path("") : folder.Path("missing");
        std::vector<std::string> log;
        HttpGateway gateway(options, [&log](const std::string& line) { log.push_back(line); });
        gateway.Start(0);
        gateway.Stop();
        // The warning is matched as a substring of any log line, so its position in the log does
        // not matter.
        const bool warned = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("is not there: every GET is answered 404") != std::string::npos;
        });
        EXPECT_EQ(warned, !there) << (there ? "folder there" : "folder missing");
    }
}

// Each test gets a fresh served folder, a download folder, and a gateway that serves the former on
// a port Start(0) leaves to Port() to report.
class GatewayFileServingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GatewayOptions options;
        options.filesFolder = served_.Root();
        gateway_ = std::make_unique<HttpGateway>(options, [](const std::string&) {});
        gateway_->Start(0);
    }
    std::uint16_t Port() const { return static_cast<std::uint16_t>(gateway_->Port()); }

    // The raw answer to one request line, read until the gateway closes or 5 s pass.
    std::string Ask(const std::string& target) {
        testsupport::RawClient client;
        EXPECT_TRUE(client.Connect(Port()));
        // "Connection: close" makes the gateway end the connection after one answer, so the read
        // below ends at the close.
        client.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // The 1 MiB cap is far above any answer these tests ask for, so the read ends at the close
        // or the 5 s timeout, not at the cap.
        return client.ReceiveExactly(1 << 20, 5000);
    }

    // Members are destroyed in reverse order, so gateway_ goes before the folders it serves from.
    ServedFolder served_;
    DownloadFolder folder_;
    std::unique_ptr<HttpGateway> gateway_;
};

TEST_F(GatewayFileServingTest, ModuleDownloadWithABackslashInThePath) {
    const std::string body = PatternBytes(200000);
    // The file is stored under a slash but requested with a backslash, so this passes only if the
    // gateway maps one onto the other.
    served_.AddFile("Extranet/WebTolm.exe", body);
    std::int64_t announced = 0;
    const std::int64_t received = HttpGetToFile(
        "127.0.0.1", "Extranet\\WebTolm.exe", folder_.Path("WebTolm.exe"),
        [&](TNetTCPConnection*, std::int64_t length, std::int64_t, bool&) { announced = length; },
        Port());
    EXPECT_EQ(folder_.Read("WebTolm.exe"), body);
    EXPECT_EQ(announced, static_cast<std::int64_t>(body.size()));
    // The returned count must exceed the file size, so it includes more than the file's bytes.
    EXPECT_GT(received, static_cast<std::int64_t>(body.size()));
}

TEST_F(GatewayFileServingTest, NothingOutsideTheFolder) {
    served_.AddFile("Extranet/WebTolm.exe", "module");
    // secret.txt sits one level above the served root, exactly where "/../secret.txt" would
    // resolve.
    const std::string outside = served_.Path() + "/secret.txt";
    std::ofstream(outside) << "contents outside the folder";
    // Both links live inside the folder but point outside it, so the checks hold only if targets
    // are resolved, not just names.
    std::filesystem::create_symlink(outside, served_.Root() + "/link.txt");
    std::filesystem::create_symlink("/etc", served_.Root() + "/etc");
    // The targets try parent steps plainly, percent-encoded, and with backslashes; both outward
    // links; a directory; the root; and a missing file.
    for (const std::string& target :
         {std::string("/../secret.txt"), std::string("/Extranet/..%2f..%2fsecret.txt"),
          std::string("/Extranet\\..\\..\\secret.txt"), std::string("/link.txt"),
          std::string("/etc/passwd"), std::string("/Extranet"), std::string("/"),
          std::string("/missing.exe")}) {
        const std::string answer = Ask(target);
        // rfind(…, 0) == 0 is a starts-with test on the status line.
        EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << target << ": " << answer.substr(0, 40);
        EXPECT_EQ(answer.find("contents outside"), std::string::npos) << target;
        // "root:x:" would appear only if the /etc link had been followed into the system's passwd
        // file.
        EXPECT_EQ(answer.find("root:x:"), std::string::npos) << target;
    }
    // A link that stays inside the folder is served.
    std::filesystem::create_symlink(served_.Root() + "/Extranet/WebTolm.exe",
                                    served_.Root() + "/inside.exe");
    const std::string answer = Ask("/inside.exe");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);
    // 6 is the length of "module", the target's contents.
    EXPECT_NE(answer.find("Content-Length: 6\r\n"), std::string::npos);
}

TEST_F(GatewayFileServingTest, LargeFileIsStreamedNotHeld) {
    // 96 MiB through the gateway and the fetch in this one process: neither may hold it whole.
    const std::size_t size = 96u << 20;
    const std::string path = served_.AddFile("big.bin", "");
    // resize_file extends the empty file to 96 MiB.
    std::filesystem::resize_file(path, size);
    // VmHWM is this process's peak resident memory in kB. A peak never falls, so the difference
    // after the download is how much the peak grew. The lambda yields 0 if the field is absent.
    auto peakKiB = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            // substr(6) drops "VmHWM:". stol skips the spaces and stops at " kB".
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        }
        return 0L;
    };
    const long before = peakKiB();
    const std::int64_t received =
        HttpGetToFile("127.0.0.1", "big.bin", folder_.Path("big.bin"), nullptr, Port());
    EXPECT_GT(received, static_cast<std::int64_t>(size));
    EXPECT_EQ(std::filesystem::file_size(folder_.Path("big.bin")), size);
    // 32 MiB is a third of the file, so holding it whole on either side would exceed the limit.
    EXPECT_LT(peakKiB() - before, 32 * 1024) << "KiB of peak memory added by the download";
}

TEST_F(GatewayFileServingTest, HeadAnswersLikeGetWithoutABodyOnAKeptConnection) {
    const std::string body = PatternBytes(70000);
    served_.AddFile("Extranet/WebTolm.exe", body);
    testsupport::RawClient client;
    ASSERT_TRUE(client.Connect(Port()));

    ASSERT_TRUE(client.Send(Request("HEAD", "/Extranet\\WebTolm.exe")));
    const Answer head = ReadAnswer(client, true);
    ASSERT_EQ(head.status, 200) << head.head;
    EXPECT_EQ(head.Field("Content-Length"), "70000");
    EXPECT_EQ(head.Field("Accept-Ranges"), "bytes");
    // keep-alive is what lets the following GET use this same connection.
    EXPECT_EQ(head.Field("Connection"), "keep-alive");
    // Not one byte of a body follows the head.
    EXPECT_EQ(client.ReceiveExactly(1, 300), "");

    ASSERT_TRUE(client.Send(Request("GET", "/Extranet\\WebTolm.exe")));
    const Answer get = ReadAnswer(client, false);
    ASSERT_EQ(get.status, 200) << get.head;
    // The GET's head must match the HEAD's byte for byte, which covers every field and its order.
    EXPECT_EQ(get.head, head.head);
    EXPECT_EQ(get.body, body);

    // A missing file: the GET's 404 head, again without its body; both requests sent at once,
    // so that a stray body byte would be read as the start of the next answer.
    ASSERT_TRUE(client.Send(Request("HEAD", "/missing.exe") + Request("GET", "/missing.exe")));
    const Answer missingHead = ReadAnswer(client, true);
    const Answer missingGet = ReadAnswer(client, false);
    ASSERT_EQ(missingHead.status, 404) << missingHead.head;
    EXPECT_EQ(missingHead.head, missingGet.head);
    // The 404 GET carries a body whose length agrees with its Content-Length. The HEAD before it
    // must therefore have sent none, or the second read would have started inside that body.
    EXPECT_GT(missingGet.body.size(), 0u);
    EXPECT_EQ(missingGet.Field("Content-Length"), std::to_string(missingGet.body.size()));

    // A HEAD with a Range: ranges belong to GET, the head is the whole file's.
    ASSERT_TRUE(client.Send(Request("HEAD", "/Extranet/WebTolm.exe", "Range: bytes=10-19\r\n") +
                            Request("GET", "/Extranet/WebTolm.exe", "Range: bytes=10-19\r\n")));
    const Answer rangedHead = ReadAnswer(client, true);
    const Answer rangedGet = ReadAnswer(client, false);
    // The head is the earlier whole-file 200 head, since the Range field is ignored for HEAD.
    EXPECT_EQ(rangedHead.head, head.head);
    EXPECT_EQ(rangedGet.status, 206) << rangedGet.head;
    // bytes=10-19 covers both ends, so it gives 10 bytes starting at offset 10.
    EXPECT_EQ(rangedGet.body, body.substr(10, 10));
}

// The Allow field follows what the gateway serves. A files gateway allows GET and HEAD, adding
// POST on the tunnel path. A gateway without files allows only POST on the tunnel path and answers
// 404 with no Allow elsewhere.
TEST_F(GatewayFileServingTest, RefusedMethodsNameWhatIsServed) {
    served_.AddFile("module.exe", "module");
    GatewayOptions tunnelOnly;
    // Default options leave filesFolder empty, so this second gateway only tunnels.
    HttpGateway noFiles(tunnelOnly, [](const std::string&) {});
    noFiles.Start(0);
    const auto filesPort = Port();
    const auto tunnelPort = static_cast<std::uint16_t>(noFiles.Port());
    const std::string tunnel = "/isapi/RdaHttp.dll/RDA?127.0.0.1&9406&20";
    struct Case {
        std::uint16_t port;
        std::string method;
        std::string target;
        int status;
        std::optional<std::string> allow;
    };
    const std::vector<Case> cases = {
        {filesPort, "PUT", "/module.exe", 405, "GET, HEAD"},
        {filesPort, "DELETE", "/module.exe", 405, "GET, HEAD"},
        {filesPort, "OPTIONS", "/missing.exe", 405, "GET, HEAD"},
        {filesPort, "PUT", tunnel, 405, "GET, HEAD, POST"},
        {tunnelPort, "GET", tunnel, 405, "POST"},
        {tunnelPort, "HEAD", tunnel, 405, "POST"},
        {tunnelPort, "DELETE", tunnel, 405, "POST"},
        // Nothing is served at another path of a gateway without files.
        {tunnelPort, "PUT", "/module.exe", 404, std::nullopt},
        {tunnelPort, "GET", "/module.exe", 404, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = c.method + " " + c.target + " on port " + std::to_string(c.port);
        testsupport::RawClient client;
        ASSERT_TRUE(client.Connect(c.port));
        // The refusal and then a request the gateway serves, on one connection.
        ASSERT_TRUE(client.Send(Request(c.method, c.target) + Request("HEAD", "/module.exe")));
        // A refused HEAD has no body, so none is read.
        const Answer refused = ReadAnswer(client, c.method == "HEAD");
        EXPECT_EQ(refused.status, c.status) << label << ": " << refused.head;
        EXPECT_EQ(refused.Field("Allow"), c.allow) << label;
        if (c.method != "HEAD") {
            EXPECT_FALSE(refused.body.empty()) << label;
        }
        const Answer next = ReadAnswer(client, true);
        // The gateway without files answers the follow-up HEAD with 404, because it serves no
        // files.
        EXPECT_EQ(next.status, c.port == filesPort ? 200 : 404) << label << ": " << next.head;
    }
}

TEST_F(GatewayFileServingTest, ByteRangesResumeADownload) {
    const std::string body = PatternBytes(100000);
    const std::string path = served_.AddFile("WebTolm.exe", body);
    // The nanoseconds are not zero, so the replacement below can differ from this time only below
    // the second.
    SetModified(path, 1600000000, 123456789);
    testsupport::RawClient client;
    ASSERT_TRUE(client.Connect(Port()));
    // Every request in this test goes over one kept connection, so any misframed body would break
    // the reads after it.
    auto get = [&](const std::string& fields) {
        EXPECT_TRUE(client.Send(Request("GET", "/WebTolm.exe", fields)));
        return ReadAnswer(client, false);
    };

    const Answer whole = get("");
    ASSERT_EQ(whole.status, 200) << whole.head;
    EXPECT_EQ(whole.body, body);
    EXPECT_EQ(whole.Field("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.Field("ETag"), "\"186a0-16345785dffbcd15\"");
    // Last-Modified carries whole seconds. The 12:26:41 case below is one second later and must
    // not match.
    EXPECT_EQ(whole.Field("Last-Modified"), "Sun, 13 Sep 2020 12:26:40 GMT");
    EXPECT_EQ(whole.Field("Content-Range"), std::nullopt);
    const std::string tag = whole.Field("ETag").value_or("");
    const std::string date = whole.Field("Last-Modified").value_or("");

    struct Case {
        std::string fields;
        int status;
        // first = -1 marks answers whose body is a short note rather than file bytes, and length
        // is then unused.
        std::int64_t first;  // -1: no body bytes of the file
        std::int64_t length;
        std::optional<std::string> contentRange;
    };
    const std::vector<Case> cases = {
        {"Range: bytes=1000-1999\r\n", 206, 1000, 1000, "bytes 1000-1999/100000"},
        {"Range: bytes=99000-\r\n", 206, 99000, 1000, "bytes 99000-99999/100000"},
        {"Range: bytes=99990-200000\r\n", 206, 99990, 10, "bytes 99990-99999/100000"},
        {"Range: bytes=0-0\r\n", 206, 0, 1, "bytes 0-0/100000"},
        {"Range: bytes=40000-\r\nIf-Range: " + tag + "\r\n", 206, 40000, 60000,
         "bytes 40000-99999/100000"},
        {"Range: bytes=40000-\r\nIf-Range: " + date + "\r\n", 206, 40000, 60000,
         "bytes 40000-99999/100000"},
        // Another version's tag, a weak tag, another date: the whole file.
        {"Range: bytes=40000-\r\nIf-Range: \"186a0-0\"\r\n", 200, 0, 100000, std::nullopt},
        {"Range: bytes=40000-\r\nIf-Range: W/" + tag + "\r\n", 200, 0, 100000, std::nullopt},
        {"Range: bytes=40000-\r\nIf-Range: Sun, 13 Sep 2020 12:26:41 GMT\r\n", 200, 0, 100000,
         std::nullopt},
        // Several ranges, a suffix, two Range fields: ignored.
        {"Range: bytes=0-9,20-29\r\n", 200, 0, 100000, std::nullopt},
        {"Range: bytes=-100\r\n", 200, 0, 100000, std::nullopt},
        {"Range: bytes=0-9\r\nRange: bytes=20-29\r\n", 200, 0, 100000, std::nullopt},
        // Past the end.
        {"Range: bytes=100000-\r\n", 416, -1, 0, "bytes */100000"},
        {"Range: bytes=99999999999999999999999-\r\n", 416, -1, 0, "bytes */100000"},
    };
    for (const Case& c : cases) {
        const Answer answer = get(c.fields);
        ASSERT_EQ(answer.status, c.status) << c.fields << answer.head;
        EXPECT_EQ(answer.Field("Content-Range"), c.contentRange) << c.fields;
        // Every answer, the 416s included, carries the file's tag.
        EXPECT_EQ(answer.Field("ETag"), tag) << c.fields;
        if (c.first >= 0) {
            EXPECT_EQ(answer.Field("Content-Length"), std::to_string(c.length)) << c.fields;
            // Comparing with == inside EXPECT_TRUE keeps a failure from printing the long strings.
            EXPECT_TRUE(answer.body == body.substr(static_cast<std::size_t>(c.first),
                                                   static_cast<std::size_t>(c.length)))
                << c.fields;
        } else {
            // A short note, none of the file.
            EXPECT_LT(answer.body.size(), 100u) << c.fields;
            EXPECT_EQ(answer.Field("Content-Type"), "text/plain") << c.fields;
        }
    }

    // The file is replaced by another of the same size: the earlier tag no longer resumes.
    const std::string newer = std::string(body.rbegin(), body.rend());
    served_.AddFile("WebTolm.exe", newer);
    // Only the nanoseconds differ from the first time, yet the tag must change while the
    // second-precision date stays the same.
    SetModified(path, 1600000000, 987654321);
    const Answer replaced = get("Range: bytes=40000-\r\nIf-Range: " + tag + "\r\n");
    ASSERT_EQ(replaced.status, 200) << replaced.head;
    EXPECT_TRUE(replaced.body == newer);
    EXPECT_NE(replaced.Field("ETag"), tag);

    // A file whose date is not over yet (here: in the future): its date does not resume it,
    // its tag does.
    const std::int64_t later = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() +
                               3600;
    // One hour past the current time.
    SetModified(path, later, 0);
    const Answer fresh = get("");
    ASSERT_EQ(fresh.status, 200);
    const Answer byDate =
        get("Range: bytes=10-\r\nIf-Range: " + fresh.Field("Last-Modified").value_or("?") + "\r\n");
    // A date that has not passed yet cannot prove the file unchanged, so the range is ignored and
    // the whole file is sent.
    EXPECT_EQ(byDate.status, 200) << byDate.head;
    EXPECT_EQ(byDate.body.size(), newer.size());
    const Answer byTag =
        get("Range: bytes=10-\r\nIf-Range: " + fresh.Field("ETag").value_or("?") + "\r\n");
    // The tag still resumes the same file from offset 10.
    EXPECT_EQ(byTag.status, 206) << byTag.head;
    EXPECT_TRUE(byTag.body == newer.substr(10));
}

TEST_F(GatewayFileServingTest, AnEmptyFile) {
    served_.AddFile("empty.txt", "");
    testsupport::RawClient client;
    ASSERT_TRUE(client.Connect(Port()));
    // Three requests are pipelined, so each answer's framing decides where the next one is read
    // from.
    ASSERT_TRUE(client.Send(Request("GET", "/empty.txt") +
                            Request("GET", "/empty.txt", "Range: bytes=0-\r\n") +
                            Request("HEAD", "/empty.txt")));
    const Answer whole = ReadAnswer(client, false);
    EXPECT_EQ(whole.status, 200) << whole.head;
    EXPECT_EQ(whole.Field("Content-Length"), "0");
    const Answer ranged = ReadAnswer(client, false);
    EXPECT_EQ(ranged.status, 416) << ranged.head;
    EXPECT_EQ(ranged.Field("Content-Range"), "bytes */0");
    const Answer head = ReadAnswer(client, true);
    EXPECT_EQ(head.head, whole.head);
}

}  // namespace
}  // namespace server
