#pragma once
// Keeps the lines a reference server logs, for tests that look for one. The server's threads
// write them; the test reads them.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serverbase/server_log.h"

namespace testsupport {

class ServerLogLines {
  public:
    // A log that writes here; the server holds it, this object must outlive the server.
    std::shared_ptr<server::ServerLog> Log() {
        return std::make_shared<server::ServerLog>([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    bool Contains(const std::string& part) const {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // Until a line holds part; false when none does within the bound.
    bool WaitFor(const std::string& part, std::chrono::milliseconds bound) const {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!Contains(part)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::string All() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace testsupport
