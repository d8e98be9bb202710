#pragma once
// The request frames of one connection as its bytes arrive: a 4-byte little-endian length N,
// then N bytes. Pure code over bytes, apart from the socket, so it can be tested and fuzzed
// alone.
//
// What a peer can make the server hold is bounded twice: a frame longer than the connection's
// limit is refused at its length field, before a byte of it is kept; and beyond a small
// allowance of its own, every byte held (of the frame still arriving and of complete frames not
// yet taken) is first taken from the server's shared pool. A refused length or a spent pool
// ends the stream: it cannot be resynchronised, so nothing after it is taken.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "dataserver/request_buffer_pool.h"

namespace server {

class RequestFrameReader {
  public:
    // What a connection may hold without taking from the pool.
    static constexpr std::size_t kOwnAllowance = 64 * 1024;

    // pool may be null: then only the frame limit bounds what is held.
    explicit RequestFrameReader(std::int64_t max_frame_bytes,
                                std::shared_ptr<RequestBufferPool> pool = nullptr,
                                std::size_t own_allowance = kOwnAllowance);
    ~RequestFrameReader();
    RequestFrameReader(const RequestFrameReader&) = delete;
    RequestFrameReader& operator=(const RequestFrameReader&) = delete;

    // Takes received bytes and queues every frame they complete. Once Error() is set nothing
    // more is taken; the frames completed before the failure stay queued.
    void Feed(std::string_view bytes);

    bool HasFrame() const { return !frames_.empty(); }
    // The oldest complete frame's body (without its length field). Precondition: HasFrame().
    std::string TakeFrame();
    // Drops the queued frames and the frame still arriving (their bytes go back to the pool).
    void Clear();

    // Why the stream ended ("Invalid block size (N)!", a frame over the limit, a spent pool);
    // empty while it is sound.
    const std::string& Error() const { return error_; }
    // Bytes of the frame still arriving, its length field included.
    std::size_t Pending() const { return head_size_ + body_.size(); }
    // Pending() plus the bodies of the complete frames not yet taken.
    std::size_t Held() const { return Pending() + queued_bytes_; }

  private:
    // Brings what is taken from the pool to what `held` bytes need; false when refused.
    bool ChargeFor(std::size_t held);
    void FinishFrame();

    std::int64_t max_frame_bytes_;
    std::shared_ptr<RequestBufferPool> pool_;
    std::size_t own_allowance_;
    std::size_t charged_ = 0;

    char head_[4] = {};
    std::size_t head_size_ = 0;
    // The length of the frame whose body is arriving; -1 while its length field is.
    std::int64_t body_length_ = -1;
    std::string body_;
    std::deque<std::string> frames_;
    std::size_t queued_bytes_ = 0;
    std::string error_;
};

}  // namespace server
