/*
 * Keeps every served connection in one list under a mutex. RefusalFor counts the live ones against
 * the limits, and Start stores a connection and launches its thread. Its done flag is what Reap
 * uses to take the entry out and join the thread later.
 */
#include "dataserver/connection_table.h"

#include <system_error>

namespace server {

// Only connections not marked done count. The total limit is checked first, so with max_all 10 and
// 10 live connections the total message is returned even when the per-peer limit is also reached.
std::string ConnectionTable::RefusalFor(const std::string& peer_address, int max_all,
                                        int max_per_peer) const {
    std::lock_guard lock(mutex_);
    int all = 0;
    int same_peer = 0;
    for (const auto& c : connections_) {
        if (c->done) continue;
        ++all;
        if (c->peer_address == peer_address) ++same_peer;
    }
    if (all >= max_all) return std::to_string(max_all) + " connections already served";
    if (same_peer >= max_per_peer) {
        return std::to_string(max_per_peer) + " connections from " + peer_address +
               " already served";
    }
    return {};
}

std::string ConnectionTable::Start(std::unique_ptr<ServedConnection> connection,
                                   const std::function<void(ServedConnection&)>& serve) {
    ServedConnection& c = *connection;
    // Held while the thread starts, so that Reap cannot take the connection from under it.
    std::lock_guard lock(mutex_);
    connections_.push_back(std::move(connection));
    try {
        c.thread = std::thread([&c, serve] { serve(c); });
    } catch (const std::system_error& e) {
        // Marked done so that the next Reap drops it, though no thread ever ran.
        c.done = true;
        return e.what();
    }
    return {};
}

void ConnectionTable::Reap(bool all) {
    // Entries are moved out under the lock and joined after it is released, so a join waiting on a
    // slow thread never holds the mutex.
    std::list<std::unique_ptr<ServedConnection>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        if (c->thread.joinable()) c->thread.join();
    }
}

int ConnectionTable::Active() const {
    std::lock_guard lock(mutex_);
    int active = 0;
    for (const auto& c : connections_) active += c->done ? 0 : 1;
    return active;
}

void ConnectionTable::ResetCounts() {
    accepted_ = 0;
    refused_ = 0;
}

}  // namespace server
