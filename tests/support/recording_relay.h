#pragma once
// A loopback relay in front of a real server: each client that connects to it is connected on
// to the server, bytes pass both ways unchanged, and the frames the client sent are kept, so a
// test sees exactly what reached the server. Frames are cut by the data protocol's 4-byte
// little-endian length and kept as they travelled (transformed); tests decode them.
// One thread serves every connection; all waits are bounded and end when the relay stops.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class RecordingRelay {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RecordingRelay(std::uint16_t serverPort);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    std::uint16_t Port() const { return port_; }

    // Connections accepted so far, and when each was.
    int Accepted() const;
    std::vector<Clock::time_point> AcceptTimes() const;
    // The frame bodies (length field removed) connection `index` (0-based, in order of accept)
    // has sent so far; empty for a connection not (yet) made.
    std::vector<std::string> FramesOf(int index) const;
    // The bytes connection `index` carried, as they travelled: from the client or from the
    // server. Only the first kBytesKept of each way are kept.
    static constexpr std::size_t kBytesKept = 1 << 20;
    std::string BytesOf(int index, bool fromClient) const;
    // Waits until connection `index` has sent at least `count` frames; false when the time
    // runs out first.
    bool WaitForFrames(int index, std::size_t count, int timeoutMs) const;
    // Waits until at least `count` connections were accepted; false on time-out.
    bool WaitForConnections(int count, int timeoutMs) const;

    // Connections made from now on pass the server's first `wholeFrames` frames, then half of the
    // next one, and are closed there: a connection lost in the middle of a reply. -1: never.
    void CutServerFrames(int wholeFrames);

  private:
    struct Link {
        int clientFd = -1;
        int serverFd = -1;
        std::string pending;  // client bytes not yet cut into frames
        bool broken = false;  // a length field no frame can have: stop cutting
        int index = 0;
        // Where the server's bytes stand, for a cut inside a frame.
        int cutFrames = -1;
        int serverFrames = 0;
        std::string serverHead;         // length field being collected
        std::int64_t serverLeft = 0;    // body bytes of the current frame still to come
        std::int64_t serverLength = 0;  // body length of the current frame
    };
    // How many of `size` server bytes pass before the cut; sets `cut` when it falls among them.
    static std::size_t ServerBytesBeforeCut(Link& link, const char* data, std::size_t size,
                                            bool& cut);

    void Run();
    // Moves what one side has to the other; false when that side has ended.
    bool Pass(Link& link, bool fromClient);
    void CutFrames(Link& link);
    static void Close(Link& link);

    std::uint16_t serverPort_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Clock::time_point> acceptTimes_;
    std::vector<std::vector<std::string>> frames_;
    // Per connection: what the client sent, what the server sent (each up to kBytesKept).
    std::vector<std::pair<std::string, std::string>> bytes_;
    int cutFrames_ = -1;
};

}  // namespace testsupport
