/*
 * Keeps the live sessions in one list ordered by last use, guarded by one mutex. Find moves the
 * session it finds to the front; Create first removes expired sessions and, when full, the least
 * recently used idle one, then adds the new session at the front with a fresh random id. Removed
 * sessions are spliced into a local list declared before the lock guard, so they are destroyed
 * after the lock is released. A session still referenced elsewhere through its shared_ptr closes
 * its data-server connection only when the last reference goes.
 */
#include "gateway/gateway_sessions.h"

#include "serverbase/random_ids.h"

namespace server {

namespace {

// Whether no request runs in the session now. Only asked under the registry's lock, and a
// request takes a session only after finding it under that lock, so the answer holds until the
// lock is released.
bool Idle(GatewaySession& session) {
    // try_lock fails while a request holds busy; the lock is released at once since only the
    // answer is wanted.
    if (!session.busy.try_lock()) return false;
    session.busy.unlock();
    return true;
}

}  // namespace

GatewaySessions::GatewaySessions(std::size_t capacity, std::chrono::milliseconds idleLimit)
    : capacity_(capacity == 0 ? 1 : capacity), idleLimit_(idleLimit) {}

void GatewaySessions::MoveExpiredTo(std::list<std::shared_ptr<GatewaySession>>& ended) {
    const auto now = Clock::now();
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The next position is taken first because splicing moves it out of entries_.
        auto next = std::next(it);
        if (now - (*it)->LastUsed() > idleLimit_ && Idle(**it))
            ended.splice(ended.end(), entries_, it);
        it = next;
    }
}

std::shared_ptr<GatewaySession> GatewaySessions::Create(const std::string& userName) {
    auto session = std::make_shared<GatewaySession>();
    session->userName = userName;
    session->Touch();
    // Declared before the lock guard, so it is destroyed after the mutex is released.
    std::list<std::shared_ptr<GatewaySession>> ended;  // closed after the lock is released
    std::lock_guard lock(mutex_);
    MoveExpiredTo(ended);
    if (entries_.size() >= capacity_) {
        auto oldestIdle = entries_.end();
        // The list runs from most to least recently used, so the last idle session found is the
        // one unused for longest.
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (Idle(**it)) oldestIdle = it;
        }
        // Every session has a request running: the new session is dropped and nobody is evicted.
        if (oldestIdle == entries_.end()) return nullptr;
        ended.splice(ended.end(), entries_, oldestIdle);
    }
    for (;;) {
        // Ids are drawn again until none of the living sessions uses them.
        const std::int32_t id = RandomPositiveId();
        bool taken = false;
        for (const auto& e : entries_) taken |= e->id == id;
        if (taken) continue;
        session->id = id;
        break;
    }
    entries_.push_front(session);
    return session;
}

std::shared_ptr<GatewaySession> GatewaySessions::Find(std::int32_t id) {
    // Id 0 is returned as unknown at once, without taking the lock.
    if (id == 0) return nullptr;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->id != id) continue;
        (*it)->Touch();
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front();
    }
    return nullptr;
}

std::size_t GatewaySessions::ExpireIdle() {
    std::list<std::shared_ptr<GatewaySession>> ended;
    std::lock_guard lock(mutex_);
    MoveExpiredTo(ended);
    // The count is taken while the ended sessions are still held; they are released after the
    // lock.
    return ended.size();
}

std::size_t GatewaySessions::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void GatewaySessions::Clear() {
    std::list<std::shared_ptr<GatewaySession>> ended;
    std::lock_guard lock(mutex_);
    // The swap empties the registry under the lock; the old sessions are released after it.
    ended.swap(entries_);
}

}  // namespace server
