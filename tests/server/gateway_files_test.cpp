// rda-gateway's file serving (--files DIR): the module download of the HTTP route against the
// gateway in-process, the backslash of the request path, and nothing outside the folder.
#include "server/gateway_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netclients/http_get_to_file.h"
#include "netclients/net_exceptions.h"
#include "server/gateway_options.h"
#include "server/http_gateway.h"
#include "support/download_folder.h"
#include "support/ftp_peer.h"
#include "support/raw_client.h"
#include "support/served_folder.h"

namespace server {
namespace {

using testsupport::DownloadFolder;
using testsupport::PatternBytes;
using testsupport::ServedFolder;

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
        if (relative.empty()) {
            EXPECT_FALSE(got.has_value()) << path;
        } else {
            ASSERT_TRUE(got.has_value()) << path;
            EXPECT_EQ(*got, relative) << path;
        }
    }
}

TEST(GatewayFilesTest, FilesOptionOnTheCommandLine) {
    auto line = ParseGatewayCommandLine({"--http-port", "8080", "--files", "/srv/modules"});
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.options.filesFolder, "/srv/modules");
    EXPECT_EQ(ParseGatewayCommandLine({"--http-port", "8080", "--files"}).error,
              "--files needs a folder");
    EXPECT_NE(GatewayHelpText().find("--files DIR"), std::string::npos);
}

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
        client.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        return client.ReceiveExactly(1 << 20, 5000);
    }

    ServedFolder served_;
    DownloadFolder folder_;
    std::unique_ptr<HttpGateway> gateway_;
};

TEST_F(GatewayFileServingTest, ModuleDownloadWithABackslashInThePath) {
    const std::string body = PatternBytes(200000);
    served_.AddFile("Extranet/WebTolm.exe", body);
    std::int64_t announced = 0;
    const std::int64_t received = HttpGetToFile(
        "127.0.0.1", "Extranet\\WebTolm.exe", folder_.Path("WebTolm.exe"),
        [&](TNetTCPConnection*, std::int64_t length, std::int64_t, bool&) { announced = length; },
        Port());
    EXPECT_EQ(folder_.Read("WebTolm.exe"), body);
    EXPECT_EQ(announced, static_cast<std::int64_t>(body.size()));
    EXPECT_GT(received, static_cast<std::int64_t>(body.size()));
}

TEST_F(GatewayFileServingTest, NothingOutsideTheFolder) {
    served_.AddFile("Extranet/WebTolm.exe", "module");
    const std::string outside = served_.Path() + "/secret.txt";
    std::ofstream(outside) << "contents outside the folder";
    std::filesystem::create_symlink(outside, served_.Root() + "/link.txt");
    std::filesystem::create_symlink("/etc", served_.Root() + "/etc");
    for (const std::string& target :
         {std::string("/../secret.txt"), std::string("/Extranet/..%2f..%2fsecret.txt"),
          std::string("/Extranet\\..\\..\\secret.txt"), std::string("/link.txt"),
          std::string("/etc/passwd"), std::string("/Extranet"), std::string("/"),
          std::string("/missing.exe")}) {
        const std::string answer = Ask(target);
        EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << target << ": " << answer.substr(0, 40);
        EXPECT_EQ(answer.find("contents outside"), std::string::npos) << target;
        EXPECT_EQ(answer.find("root:x:"), std::string::npos) << target;
    }
    // A link that stays inside the folder is served.
    std::filesystem::create_symlink(served_.Root() + "/Extranet/WebTolm.exe",
                                    served_.Root() + "/inside.exe");
    const std::string answer = Ask("/inside.exe");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_NE(answer.find("Content-Length: 6\r\n"), std::string::npos);
}

TEST_F(GatewayFileServingTest, LargeFileIsStreamedNotHeld) {
    // 96 MiB through the gateway and the fetch in this one process: neither may hold it whole.
    const std::size_t size = 96u << 20;
    const std::string path = served_.AddFile("big.bin", "");
    std::filesystem::resize_file(path, size);
    auto peakKiB = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        }
        return 0L;
    };
    const long before = peakKiB();
    const std::int64_t received =
        HttpGetToFile("127.0.0.1", "big.bin", folder_.Path("big.bin"), nullptr, Port());
    EXPECT_GT(received, static_cast<std::int64_t>(size));
    EXPECT_EQ(std::filesystem::file_size(folder_.Path("big.bin")), size);
    EXPECT_LT(peakKiB() - before, 32 * 1024) << "KiB of peak memory added by the download";
}

}  // namespace
}  // namespace server
