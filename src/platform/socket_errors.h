#pragma once
// The system's socket error codes and their texts. Failures are reported with the numbers the
// installer's users and support staff know from the Windows world (10061 for a refused
// connection, 11001 for an unknown host), so POSIX and resolver errors are mapped onto them here
// and nowhere else.
#include <string>

namespace platform {

// The codes other layers name in their own logic; the full set lives in the text table.
inline constexpr int kWsaNoError = 0;
inline constexpr int kWsaEInterrupted = 10004;
inline constexpr int kWsaEInvalidArgument = 10022;
inline constexpr int kWsaEWouldBlock = 10035;
inline constexpr int kWsaEAddressNotAvailable = 10049;
inline constexpr int kWsaENetworkUnreachable = 10051;
inline constexpr int kWsaEConnectionAborted = 10053;
inline constexpr int kWsaEConnectionReset = 10054;
inline constexpr int kWsaENotConnected = 10057;
inline constexpr int kWsaEShutdown = 10058;
inline constexpr int kWsaETimedOut = 10060;
inline constexpr int kWsaEConnectionRefused = 10061;
inline constexpr int kWsaENameTooLong = 10063;
inline constexpr int kWsaEHostUnreachable = 10065;
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;
inline constexpr int kWsaNoRecovery = 11003;
inline constexpr int kWsaNoData = 11004;

// Maps a POSIX errno value onto the socket error code. 0 stays 0. A value the table does not
// know keeps its own number: it is far below 10000, so it can never be mistaken for a known
// code, and its text becomes "Winsock error no N".
int WinsockCodeFromErrno(int errnoValue);

// Maps a getaddrinfo() result (EAI_*) onto the socket error code. savedErrno is errno as it
// was right after the call; it is consulted for EAI_SYSTEM only.
int WinsockCodeFromResolverError(int gaiError, int savedErrno);

// "[10061] Connection refused" and so on; "Winsock error no N" for a code without a text.
// Both 0 and 10000 give "[0] No Error".
std::string WinsockErrorText(int code);

// Shorthand for WinsockErrorText(WinsockCodeFromErrno(errnoValue)).
std::string SocketErrorText(int errnoValue);

}  // namespace platform
