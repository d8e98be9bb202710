#pragma once
// Clients of the web-server route have no connection of their own: every request may come
// through a new connection of the HTTP gateway. What identifies them is the cookie record in
// front of each message: the first carries user name and password, and the id this registry
// hands out comes back in every later one. Each id keeps the client's open results, so packets
// can be fetched across connections. Safe to use from several threads.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataserver/cursor_table.h"
#include "dataserver/demo_database.h"

namespace server {

class CookieSessions {
  public:
    // At most `capacity` ids stay known; a new one beyond that forgets the one used longest
    // ago (its client is told to log in again).
    explicit CookieSessions(std::size_t capacity = 1024);

    // A new positive id for a user with this password, or 0 when the login is refused.
    std::int32_t Login(const std::vector<DemoUser>& users, const std::string& name,
                       const std::string& password);
    // The results kept for id, or nullptr when the id is unknown.
    std::shared_ptr<CursorTable> Find(std::int32_t id);

    std::size_t Size() const;

  private:
    struct Entry {
        std::int32_t id;
        std::shared_ptr<CursorTable> cursors;
    };

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::size_t capacity_;
};

}  // namespace server
