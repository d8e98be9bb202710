#pragma once
// The connections a server is serving, one thread each: counted against the limits for all of
// them and for one peer address, and joined once they end.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace server {

struct ServedConnection {
    std::int64_t id = 0;
    int fd = -1;
    std::string peer;          // address and port, for the log
    std::string peer_address;  // what the per-peer limit counts
    std::thread thread;
    std::atomic<bool> done{false};
};

class ConnectionTable {
  public:
    // Why a new connection from this address is not served (a limit reached, and which);
    // empty when it is.
    std::string RefusalFor(const std::string& peer_address, int max_all, int max_per_peer) const;
    void CountRefused() { ++refused_; }

    // The next connection's number; counts it as accepted.
    std::int64_t NextId() { return ++accepted_; }
    // Keeps the connection and starts its thread on `serve`. Empty when it runs, else why not
    // (no thread to be had): the caller closes it then.
    std::string Start(std::unique_ptr<ServedConnection> connection,
                      const std::function<void(ServedConnection&)>& serve);

    // Joins the threads of the connections that ended, or of all of them (the caller has told
    // them to end).
    void Reap(bool all);

    int Active() const;
    std::int64_t Accepted() const { return accepted_.load(); }
    std::int64_t Refused() const { return refused_.load(); }
    void ResetCounts();

  private:
    mutable std::mutex mutex_;
    std::list<std::unique_ptr<ServedConnection>> connections_;
    std::atomic<std::int64_t> accepted_{0};
    std::atomic<std::int64_t> refused_{0};
};

}  // namespace server
