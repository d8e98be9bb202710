#pragma once
// The HTTP gateway's client sessions. A client of the web-server route has no connection of its
// own: what ties its requests together is the cookie id the gateway hands out at its login and
// finds again in every later request. Each session keeps one connection to the data server, so
// the data server sees a client like any other (its open results stay where they are).
// Safe to use from several threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "server/gateway_link.h"

namespace server {

struct GatewaySession {
    std::int32_t id = 0;
    std::string userName;
    // Held by the request that uses the session; one request at a time.
    std::timed_mutex busy;
    // Guarded by busy.
    GatewayLink link;
};

class GatewaySessions {
  public:
    using Clock = std::chrono::steady_clock;

    // At most `capacity` sessions stay known; a new one beyond that ends the one used longest
    // ago. A session unused for `idleLimit` ends at the next login.
    GatewaySessions(std::size_t capacity, std::chrono::seconds idleLimit);

    // A session with a new, unguessable positive id.
    std::shared_ptr<GatewaySession> Create(const std::string& userName);
    // The session of id (and marks it used), or nullptr when the id is unknown.
    std::shared_ptr<GatewaySession> Find(std::int32_t id);
    std::size_t Size() const;
    void Clear();

  private:
    struct Entry {
        std::shared_ptr<GatewaySession> session;
        Clock::time_point lastUsed;
    };

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::size_t capacity_;
    std::chrono::seconds idleLimit_;
    std::mt19937 random_;
};

}  // namespace server
