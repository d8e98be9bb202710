#pragma once
// The HTTP gateway's client sessions. A client of the web-server route has no connection of its
// own: what ties its requests together is the cookie id the gateway hands out at its login and
// finds again in every later request. Each session keeps one connection to the data server, so
// the data server sees a client like any other (its open results stay where they are), and
// only while the session lives: a session unused for the idle limit ends, and so does the
// oldest idle one when a login finds them all taken. The cap keeps the gateway's share of the
// data server's connections well below what that server allows one address, so a burst of
// logins never locks direct clients or later logins out. Safe to use from several threads.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "gateway/gateway_link.h"

namespace server {

struct GatewaySession {
    using Clock = std::chrono::steady_clock;

    std::int32_t id = 0;
    std::string userName;
    // Held by the request that uses the session; one request at a time.
    std::timed_mutex busy;
    // Guarded by busy.
    GatewayLink link;
    // When a request last began or ended (Clock ticks).
    std::atomic<Clock::rep> lastUsed{0};

    void Touch() { lastUsed = Clock::now().time_since_epoch().count(); }
    Clock::time_point LastUsed() const { return Clock::time_point(Clock::duration(lastUsed)); }
};

class GatewaySessions {
  public:
    using Clock = std::chrono::steady_clock;

    GatewaySessions(std::size_t capacity, std::chrono::milliseconds idleLimit);

    // A session with a new, unguessable positive id. When `capacity` sessions live, the one
    // unused for longest among those without a running request ends first; nullptr when every
    // one of them has a request running.
    std::shared_ptr<GatewaySession> Create(const std::string& userName);
    // The session of id (and marks it used), or nullptr when the id is unknown.
    std::shared_ptr<GatewaySession> Find(std::int32_t id);
    // Ends the sessions without a running request that have been unused for the idle limit;
    // returns how many. A session's data-server connection closes with its last user.
    std::size_t ExpireIdle();
    std::size_t Size() const;
    std::size_t Capacity() const { return capacity_; }
    void Clear();

  private:
    // Moves the sessions that have idled out to `ended`, to be closed once the lock is released.
    // Called with the lock held.
    void MoveExpiredTo(std::list<std::shared_ptr<GatewaySession>>& ended);

    mutable std::mutex mutex_;
    std::list<std::shared_ptr<GatewaySession>> entries_;  // most recently used first
    std::size_t capacity_;
    std::chrono::milliseconds idleLimit_;
};

}  // namespace server
