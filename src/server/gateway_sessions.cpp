/*
 * Keeps the gateway's sessions in one list, ordered by last use and guarded by one mutex. Create
 * first drops sessions idle past the limit, then the least recently used until there is room; Find
 * moves the session it returns to the front.
 */
#include "server/gateway_sessions.h"

#include <limits>

namespace server {

// A capacity of 0 is raised to 1, so Create always keeps the new session.
GatewaySessions::GatewaySessions(std::size_t capacity, std::chrono::seconds idleLimit)
    : capacity_(capacity == 0 ? 1 : capacity),
      idleLimit_(idleLimit),
      random_(std::random_device{}()) {}

std::shared_ptr<GatewaySession> GatewaySessions::Create(const std::string& userName) {
    auto session = std::make_shared<GatewaySession>();
    session->userName = userName;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    entries_.remove_if([&](const Entry& e) { return now - e.lastUsed > idleLimit_; });
    while (entries_.size() >= capacity_) entries_.pop_back();
    // Ids are drawn from 1 to INT32_MAX and redrawn while a listed session has them, so 0 never
    // names a session.
    std::uniform_int_distribution<std::int32_t> ids(1, std::numeric_limits<std::int32_t>::max());
    for (;;) {
        const std::int32_t id = ids(random_);
        bool taken = false;
        for (const auto& e : entries_) taken |= e.session->id == id;
        if (taken) continue;
        session->id = id;
        break;
    }
    entries_.push_front({session, now});
    return session;
}

std::shared_ptr<GatewaySession> GatewaySessions::Find(std::int32_t id) {
    // 0 can never match, so it is answered without taking the lock.
    if (id == 0) return nullptr;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->session->id != id) continue;
        it->lastUsed = Clock::now();
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().session;
    }
    return nullptr;
}

std::size_t GatewaySessions::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void GatewaySessions::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace server
