#pragma once
// The echo client (echo protocol, port 7 by default).
#include <string>

#include "netclients/tcp_client.h"

class TNetEcho : public TNetTCPClient {
  public:
    TNetEcho() { SetPort(7); }

    // Sends text (no line end) and returns the first data that comes back: one receive's
    // worth, waited for with ReadTimeout (0: no limit). A peer that closes without sending gives
    // an empty text.
    std::string EchoText(const std::string& text);
};
