/*
 * Checks the port range and the dotted IPv4 address, then creates, binds and listens on a socket,
 * closing it if bind or listen fails, and reads back the port actually bound.
 */
#include "serverbase/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exception.h"

namespace server {

Listener OpenListener(const std::string& address, int port) {
    // Port 0 passes the check: the kernel then picks a free port, which getsockname reports below.
    if (port < 0 || port > 65535) throw Exception("Not a port number: " + std::to_string(port));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        throw Exception("Not an IPv4 address: " + address);
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Exception(std::string("Cannot create a socket: ") + std::strerror(errno));
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, 128) != 0) {
        // errno is saved before close, which may overwrite it, so the message gives the reason
        // bind or listen failed.
        const int error = errno;
        close(fd);
        throw Exception("Cannot listen on " + address + ":" + std::to_string(port) + ": " +
                        std::strerror(error));
    }
    socklen_t length = sizeof where;
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    return Listener{fd, ntohs(where.sin_port)};
}

}  // namespace server
