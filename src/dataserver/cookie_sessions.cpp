#include "dataserver/cookie_sessions.h"

#include "dataserver/request_handler.h"
#include "serverbase/random_ids.h"

namespace server {

CookieSessions::CookieSessions(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

std::int32_t CookieSessions::Login(const std::vector<DemoUser>& users, const std::string& name,
                                   const std::string& password) {
    if (!UserAccepted(users, name, password)) return 0;
    std::lock_guard lock(mutex_);
    // Ids are random so that one client cannot take over another's by counting or guessing.
    std::int32_t id;
    bool taken;
    do {
        id = RandomPositiveId();
        taken = false;
        for (const Entry& e : entries_) taken = taken || e.id == id;
    } while (taken);
    // A small table: every open result pins a statement, and a gateway client may have many.
    entries_.push_front(Entry{id, std::make_shared<CursorTable>(8)});
    while (entries_.size() > capacity_) entries_.pop_back();
    return id;
}

std::shared_ptr<CursorTable> CookieSessions::Find(std::int32_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->id == id) {
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().cursors;
        }
    }
    return nullptr;
}

std::size_t CookieSessions::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace server
