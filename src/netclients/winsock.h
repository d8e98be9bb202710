#pragma once
// The process-wide resolver: host name to dotted IPv4 address text.
#include <string>

#include "platform/exception.h"

// A resolver failure; the message is the text for the socket error code, e.g.
// "[11001] Host not found".
class EWinsockError : public Exception {
  public:
    EWinsockError(int code, std::string message) : Exception(std::move(message)), code_(code) {}
    int Code() const noexcept { return code_; }

  private:
    int code_;
};

class TNetWinsock {
  public:
    // Longer names are refused before any lookup.
    static constexpr size_t kMaxHostNameLength = 127;

    // The one instance, created on first use and kept for the life of the process.
    static TNetWinsock& Instance();

    // A dotted IPv4 address comes back unchanged without a lookup; any other text is looked
    // up and the first IPv4 address returned as dotted text. Raises EWinsockError.
    std::string HostToAddress(const std::string& name) const;

  private:
    TNetWinsock() = default;
};

// Shorthand for TNetWinsock::Instance().HostToAddress(name).
std::string HostToAddress(const std::string& name);
