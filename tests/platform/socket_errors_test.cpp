#include "platform/socket_errors.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "platform/qt_socket_errors.h"

namespace {

struct ErrnoCase {
    int errnoValue;
    int code;
    const char* text;
};

TEST(SocketErrors, ErrnoMapsToCodeAndText) {
    const ErrnoCase cases[] = {
        {0, 0, "[0] No Error"},
        {ECONNREFUSED, 10061, "[10061] Connection refused"},
        {ETIMEDOUT, 10060, "[10060] Connection timed out"},
        {EHOSTUNREACH, 10065, "[10065] No Route to Host"},
        {ENETUNREACH, 10051, "[10051] Network is unreachable"},
        {ECONNRESET, 10054, "[10054] Connection reset by peer"},
        {ECONNABORTED, 10053, "[10053] Software caused connection abort"},
        {EADDRINUSE, 10048, "[10048] Address already in use"},
        {EADDRNOTAVAIL, 10049, "[10049] Cannot assign requested address"},
        {EACCES, 10013, "[10013] Permission denied."},
        {EINPROGRESS, 10036, "[10036] Operation now in progress"},
        {EALREADY, 10037, "[10037] Operation already in progress"},
        {ENOTSOCK, 10038, "[10038] Socket operation on non-socket"},
        {EMSGSIZE, 10040, "[10040] Message too long"},
        {ENOTCONN, 10057, "[10057] Socket is not connected"},
        {EISCONN, 10056, "[10056] Socket is already connected"},
        {ENETDOWN, 10050, "[10050] Network is down"},
        {EHOSTDOWN, 10064, "[10064] Host is down"},
        {EMFILE, 10024, "[10024] Too many open files"},
        {EINVAL, 10022, "[10022] Invalid argument"},
        {EINTR, 10004, "[10004] Interrupted function call"},
        {EWOULDBLOCK, 10035, "[10035] Resource temporarily not available"},
        {ENOBUFS, 10055, "[10055] No buffer space available"},
        {EAFNOSUPPORT, 10047, "[10047] Address family not supported by protocol family"},
        {EPIPE, 10058, "[10058] Can't send after socket shutdown"},
        {ESHUTDOWN, 10058, "[10058] Can't send after socket shutdown"},
        {ENAMETOOLONG, 10063, "[10063] File name too long"},
        // Not a socket error: keeps the system's number and gets the generic text.
        {ENOMEM, ENOMEM, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        EXPECT_EQ(platform::WinsockCodeFromErrno(c.errnoValue), c.code);
        std::string expected = c.text ? c.text : "Winsock error no " + std::to_string(c.errnoValue);
        EXPECT_EQ(platform::SocketErrorText(c.errnoValue), expected);
    }
}

TEST(SocketErrors, ResolverErrorsMapToHostCodes) {
    EXPECT_EQ(platform::WinsockCodeFromResolverError(EAI_NONAME, 0), 11001);
    EXPECT_EQ(platform::WinsockCodeFromResolverError(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(platform::WinsockCodeFromResolverError(EAI_FAIL, 0), 11003);
#ifdef EAI_NODATA
    EXPECT_EQ(platform::WinsockCodeFromResolverError(EAI_NODATA, 0), 11004);
#endif
    EXPECT_EQ(platform::WinsockCodeFromResolverError(EAI_SYSTEM, ECONNREFUSED), 10061);
    // A system failure without an errno must still be a failure, never "no error".
    EXPECT_EQ(platform::WinsockCodeFromResolverError(EAI_SYSTEM, 0), 11003);
    EXPECT_EQ(platform::WinsockErrorText(11001), "[11001] Host not found");
    EXPECT_EQ(platform::WinsockErrorText(11004),
              "[11004] Valid name, no data record of requested type");
}

TEST(SocketErrors, TextTableEdges) {
    EXPECT_EQ(platform::WinsockErrorText(10000), "[0] No Error");
    EXPECT_EQ(platform::WinsockErrorText(10093),
              "[10093] Successful WSAStartup() not yet performed");
    EXPECT_EQ(platform::WinsockErrorText(10090), "Winsock error no 10090");
    EXPECT_EQ(platform::WinsockErrorText(-1), "Winsock error no -1");
}

TEST(SocketErrors, QtSocketErrorsMapToCodes) {
    using E = QAbstractSocket::SocketError;
    EXPECT_EQ(platform::WinsockCodeFromQtSocketError(E::ConnectionRefusedError), 10061);
    EXPECT_EQ(platform::WinsockCodeFromQtSocketError(E::HostNotFoundError), 11001);
    EXPECT_EQ(platform::WinsockCodeFromQtSocketError(E::SocketTimeoutError), 10060);
    EXPECT_EQ(platform::WinsockCodeFromQtSocketError(E::RemoteHostClosedError), 10054);
    EXPECT_EQ(
        platform::WinsockErrorText(platform::WinsockCodeFromQtSocketError(E::UnknownSocketError)),
        "Winsock error no -1");
}

}  // namespace
