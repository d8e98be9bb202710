/*
 * Translates each QAbstractSocket error into the integer socket error codes used for
 * raw-descriptor failures, in one switch. Code that drives a QTcpSocket can then report failures
 * the same way. Some cases use named constants from socket_errors.h and others plain numbers.
 * Proxy and TLS errors fold onto connection-level codes, so the code alone does not tell them
 * apart from direct failures.
 */
#include "platform/qt_socket_errors.h"

#include "platform/socket_errors.h"

namespace platform {

int WinsockCodeFromQtSocketError(QAbstractSocket::SocketError error) {
    using E = QAbstractSocket::SocketError;
    switch (error) {
        case E::ConnectionRefusedError:
            return kWsaEConnectionRefused;
        case E::RemoteHostClosedError:
            return kWsaEConnectionReset;
        case E::HostNotFoundError:
            return kWsaHostNotFound;
        case E::SocketAccessError:
            // ProxyAuthenticationRequiredError returns this same code.
            return 10013;
        case E::SocketResourceError:
            return 10055;
        case E::SocketTimeoutError:
            return kWsaETimedOut;
        case E::DatagramTooLargeError:
            return 10040;
        case E::NetworkError:
            return 10050;
        case E::AddressInUseError:
            return 10048;
        case E::SocketAddressNotAvailableError:
            return kWsaEAddressNotAvailable;
        case E::UnsupportedSocketOperationError:
            return 10045;
        case E::UnfinishedSocketOperationError:
            return 10036;
        case E::ProxyAuthenticationRequiredError:
            return 10013;
        // Each proxy failure shares the code of its direct-connection counterpart: refused,
        // closed, timed out, not found.
        case E::ProxyConnectionRefusedError:
            return kWsaEConnectionRefused;
        case E::ProxyConnectionClosedError:
            return kWsaEConnectionReset;
        case E::ProxyConnectionTimeoutError:
            return kWsaETimedOut;
        case E::ProxyNotFoundError:
            return kWsaHostNotFound;
        // Proxy protocol errors and both TLS failures all become the connection-aborted code.
        case E::ProxyProtocolError:
            return kWsaEConnectionAborted;
        case E::SslHandshakeFailedError:
            return kWsaEConnectionAborted;
        case E::SslInternalError:
            return kWsaEConnectionAborted;
        case E::SslInvalidUserDataError:
            return kWsaEInvalidArgument;
        // A temporary condition maps onto the would-block code.
        case E::TemporaryError:
            return kWsaEWouldBlock;
        case E::OperationError:
            return kWsaEInvalidArgument;
        case E::UnknownSocketError:
            return -1;
    }
    // Reached for a value none of the cases names; it gets the same -1 as UnknownSocketError.
    return -1;
}

}  // namespace platform
