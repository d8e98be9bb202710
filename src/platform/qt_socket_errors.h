#pragma once
// Maps Qt's socket errors onto the system's socket error codes (see socket_errors.h), for the
// parts that drive a QTcpSocket rather than a raw descriptor.
#include <QAbstractSocket>

namespace platform {

// Errors of the proxy and TLS layers map onto the nearest plain socket error (a refused proxy
// is a refused connection). UnknownSocketError keeps Qt's number -1, whose text is
// "Winsock error no -1", so an unexplained failure is never shown as a known cause.
int WinsockCodeFromQtSocketError(QAbstractSocket::SocketError error);

}  // namespace platform
