// The proxy decision from the environment as a shell hands it over: which variable counts for
// which scheme, no_proxy's forms, proxy URLs with credentials, and the settings that cannot be
// used.
#include "platform/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using platform::DecideProxy;
using platform::NoProxyMatches;
using platform::ParseProxyUrl;

platform::EnvironmentLookup Environment(const std::map<std::string, std::string>& values) {
    return [values](const char* name) -> const char* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

TEST(ProxySettingsTest, WhichVariableCountsForWhichScheme) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* scheme;
        // "" for straight to the server, else the proxy's name.
        std::string proxy;
        std::string variable;
    };
    const std::vector<Case> cases = {
        {{}, "http", "", ""},
        {{{"http_proxy", "http://127.0.0.1:3128"}}, "http", "127.0.0.1:3128", "http_proxy"},
        // The upper-case name is not trusted for plain HTTP.
        {{{"HTTP_PROXY", "http://127.0.0.1:3128"}}, "http", "", ""},
        {{{"https_proxy", "127.0.0.2:8080"}}, "https", "127.0.0.2:8080", "https_proxy"},
        {{{"HTTPS_PROXY", "127.0.0.2:8080"}}, "https", "127.0.0.2:8080", "HTTPS_PROXY"},
        {{{"https_proxy", "127.0.0.2:1"}, {"HTTPS_PROXY", "127.0.0.3:2"}},
         "https",
         "127.0.0.2:1",
         "https_proxy"},
        // Each scheme has its own variable.
        {{{"https_proxy", "127.0.0.2:8080"}}, "http", "", ""},
        {{{"http_proxy", "127.0.0.2:8080"}}, "https", "", ""},
        // Empty is unset; no port is curl's 1080.
        {{{"http_proxy", "  "}}, "http", "", ""},
        {{{"http_proxy", "proxy.example"}}, "http", "proxy.example:1080", "http_proxy"},
        {{{"http_proxy", "http://[::1]:3128/"}}, "http", "[::1]:3128", "http_proxy"},
        // no_proxy in either case, the lower-case one first.
        {{{"http_proxy", "127.0.0.1:3128"}, {"no_proxy", "web.example"}}, "http", "", ""},
        {{{"http_proxy", "127.0.0.1:3128"}, {"NO_PROXY", "web.example"}}, "http", "", ""},
        {{{"http_proxy", "127.0.0.1:3128"}, {"no_proxy", "other"}, {"NO_PROXY", "web.example"}},
         "http",
         "127.0.0.1:3128",
         "http_proxy"},
    };
    for (const Case& c : cases) {
        const platform::ProxyDecision decision =
            DecideProxy(Environment(c.environment), c.scheme, "web.example", 80);
        SCOPED_TRACE(std::string(c.scheme) + " " + c.proxy);
        EXPECT_EQ(decision.problem, "");
        EXPECT_EQ(decision.proxy ? decision.proxy->Name() : std::string(), c.proxy);
        EXPECT_EQ(decision.variable, c.variable);
    }
}

TEST(ProxySettingsTest, NoProxyEntries) {
    struct Case {
        const char* list;
        const char* host;
        std::uint16_t port;
        bool direct;
    };
    const std::vector<Case> cases = {
        {"*", "anything.example", 80, true},
        {"", "web.example", 80, false},
        {"web.example", "web.example", 80, true},
        {"web.example", "WWW.Web.Example.", 80, true},
        {".web.example", "web.example", 80, true},
        {".web.example", "www.web.example", 80, true},
        // A suffix counts only at a dot.
        {"eb.example", "web.example", 80, false},
        {"web.example", "web.example.org", 80, false},
        {"other.example, web.example", "web.example", 80, true},
        {"other.example web.example", "web.example", 80, true},
        {"127.0.0.1", "127.0.0.1", 8080, true},
        {"127.0.0.1", "127.0.0.12", 8080, false},
        // A port narrows the entry to it.
        {"127.0.0.1:8080", "127.0.0.1", 8080, true},
        {"127.0.0.1:8080", "127.0.0.1", 8081, false},
        {"127.0.0.1:x", "127.0.0.1", 80, false},
        {"[::1]:8080", "::1", 8080, true},
        {"::1", "::1", 8080, true},
        {"::1", "[::1]", 8080, true},
        // "*" counts only alone.
        {"*.example", "web.example", 80, false},
        {" , ,", "web.example", 80, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoProxyMatches(c.list, c.host, c.port), c.direct)
            << c.list << " / " << c.host << ":" << c.port;
    }
}

TEST(ProxySettingsTest, ProxyUrlsWithAndWithoutCredentials) {
    struct Case {
        const char* text;
        std::string host;
        std::uint16_t port;
        bool hasCredentials;
        std::string user;
        std::string password;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:3128", "127.0.0.1", 3128, false, "", ""},
        {"HTTP://proxy:8080/", "proxy", 8080, false, "", ""},
        {"http://user:pass@127.0.0.1:3128", "127.0.0.1", 3128, true, "user", "pass"},
        {"user@proxy", "proxy", 1080, true, "user", ""},
        {"http://user:@proxy:1", "proxy", 1, true, "user", ""},
        // Escapes in both; the last '@' ends the credentials.
        {"http://d%6fm%5Cuser:p%40ss%3Aw@proxy:3128", "proxy", 3128, true, "dom\\user", "p@ss:w"},
        {"http://us@er:p@ss@proxy:3128", "proxy", 3128, true, "us@er", "p@ss"},
        {"http://[::1]:3128", "::1", 3128, false, "", ""},
        {"  http://proxy:3128/path?x  ", "proxy", 3128, false, "", ""},
    };
    for (const Case& c : cases) {
        std::string problem;
        const auto proxy = ParseProxyUrl(c.text, problem);
        ASSERT_TRUE(proxy) << c.text << ": " << problem;
        EXPECT_EQ(proxy->host, c.host) << c.text;
        EXPECT_EQ(proxy->port, c.port) << c.text;
        EXPECT_EQ(proxy->hasCredentials, c.hasCredentials) << c.text;
        EXPECT_EQ(proxy->userName, c.user) << c.text;
        EXPECT_EQ(proxy->password, c.password) << c.text;
        // The name a message shows never carries the credentials.
        EXPECT_EQ(proxy->Name().find(c.password.empty() ? "\x01" : c.password), std::string::npos);
    }
}

TEST(ProxySettingsTest, SettingsThatCannotBeUsedStopTheRequestWithTheReason) {
    struct Case {
        const char* value;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"socks5://127.0.0.1:1080",
         "The proxy setting http_proxy cannot be used: the proxy's scheme \"socks5\" is not "
         "supported (only http:// proxies are)"},
        {"https://127.0.0.1:3128",
         "The proxy setting http_proxy cannot be used: the proxy's scheme \"https\" is not "
         "supported (only http:// proxies are)"},
        {"http://127.0.0.1:0",
         "The proxy setting http_proxy cannot be used: the proxy port \"0\" is not a port from 1 "
         "to 65535"},
        {"http://127.0.0.1:65536",
         "The proxy setting http_proxy cannot be used: the proxy port \"65536\" is not a port "
         "from 1 to 65535"},
        {"http://127.0.0.1:",
         "The proxy setting http_proxy cannot be used: the proxy port \"\" is not a port from 1 "
         "to 65535"},
        {"http://:3128",
         "The proxy setting http_proxy cannot be used: no proxy host can be read from it"},
        {"http://us%4:pass@proxy:3128",
         "The proxy setting http_proxy cannot be used: the proxy's user name or password has a "
         "broken %-escape"},
        {"http://[::1:3128",
         "The proxy setting http_proxy cannot be used: no proxy host can be read from it"},
    };
    for (const Case& c : cases) {
        const platform::ProxyDecision decision =
            DecideProxy(Environment({{"http_proxy", c.value}}), "http", "web.example", 80);
        EXPECT_FALSE(decision.proxy) << c.value;
        EXPECT_EQ(decision.problem, c.problem) << c.value;
    }
    // A server no_proxy names never reads the setting.
    const platform::ProxyDecision bypassed =
        DecideProxy(Environment({{"http_proxy", "socks5://x"}, {"no_proxy", "web.example"}}),
                    "http", "web.example", 80);
    EXPECT_FALSE(bypassed.proxy);
    EXPECT_EQ(bypassed.problem, "");
}

TEST(ProxySettingsTest, BasicCredentialsAreBase64OfUserColonPassword) {
    EXPECT_EQ(platform::BasicCredentials("user", "pass"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(platform::BasicCredentials("Aladdin", "open sesame"),
              "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(platform::BasicCredentials("a", ""), "Basic YTo=");
    EXPECT_EQ(platform::BasicCredentials("", ""), "Basic Og==");
}

}  // namespace
