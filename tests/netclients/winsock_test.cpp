/*
 * Tests HostToAddress. Dotted IPv4 text comes back unchanged, names go to the system resolver, and
 * unknown or overlong names are refused with EWinsockError. A getaddrinfo defined here counts each
 * resolver call in g_lookups, and each test resets that counter first, so it can check how many
 * lookups a call made.
 */
#include "netclients/winsock.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>

namespace {
// Atomic, so the count stays consistent whichever thread calls getaddrinfo.
std::atomic<int> g_lookups{0};
}  // namespace

// Counts the resolver calls of this program, so the tests can show which inputs never reach
// the system resolver (and so never the network), and forwards to the real one.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // Looked up on the first call only; RTLD_NEXT finds the next getaddrinfo in load order, so
    // real lookups still happen.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    ++g_lookups;
    return real(node, service, hints, res);
}

namespace {

// Returns the message of the EWinsockError that HostToAddress throws, or "(no error)" if it
// returns normally; other exception types propagate.
std::string ErrorOf(const std::string& name) {
    try {
        HostToAddress(name);
    } catch (const EWinsockError& e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(HostToAddress, DottedAddressComesBackWithoutLookup) {
    g_lookups = 0;
    EXPECT_EQ(HostToAddress("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(HostToAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(HostToAddress("255.255.255.255"), "255.255.255.255");
    EXPECT_EQ(g_lookups, 0);
}

TEST(HostToAddress, NamesAreLookedUp) {
    g_lookups = 0;
    EXPECT_EQ(HostToAddress("localhost"), "127.0.0.1");
    EXPECT_EQ(g_lookups, 1);
    EXPECT_EQ(&TNetWinsock::Instance(), &TNetWinsock::Instance());
}

TEST(HostToAddress, UnknownNameRaisesHostNotFoundWithoutAskingNameServers) {
    g_lookups = 0;
    EXPECT_EQ(ErrorOf("no-such-host.invalid"), "[11001] Host not found");
    EXPECT_EQ(ErrorOf("NO-SUCH-HOST.INVALID."), "[11001] Host not found");
    // A 15-byte name with an embedded NUL is refused rather than cut at the NUL to "localhost".
    EXPECT_EQ(ErrorOf(std::string("localhost\0.evil", 15)), "[11001] Host not found");
    EXPECT_EQ(g_lookups, 0);
    try {
        HostToAddress("x.invalid");
        FAIL() << "no error";
    } catch (const EWinsockError& e) {
        EXPECT_EQ(e.Code(), 11001);
    }
}

TEST(HostToAddress, OverlongNameIsRefusedBeforeLookup) {
    g_lookups = 0;
    // 119 letters plus the 8 of ".invalid" make 127, which still reaches the .invalid check; at
    // 128 the length check refuses the name first.
    const std::string longest = std::string(119, 'a') + ".invalid";  // 127 characters
    ASSERT_EQ(longest.size(), 127u);
    EXPECT_EQ(ErrorOf(longest), "[11001] Host not found");
    EXPECT_EQ(ErrorOf(longest + "x"),
              "Host name too long: 128 characters, at most 127 are allowed");
    EXPECT_EQ(g_lookups, 0);
}

}  // namespace
