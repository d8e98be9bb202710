#pragma once
// TRdaMessageStack: the receive assembler. Bytes arrive in arbitrary pieces; complete frames
// (4-byte little-endian length N followed by N bytes) are cut out and queued, oldest first,
// with their length field (and, on the web-server route, the HTTP response head) removed.
// What comes out is the transformed message body, ready for the incoming transforms.
//
// Pure code over bytes: the socket appends what it read and takes the messages out.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TRdaMessageStack {
  public:
    static constexpr std::int32_t kMaxBlockSize = 104857600;  // 100 MiB
    static constexpr std::size_t kAllocationStep = 4096;
    // Above this the buffer shrinks again once the frames in it have been taken out.
    static constexpr std::size_t kKeepCapacity = 1 << 20;
    // How far into a buffered HTTP response head we look for its end.
    static constexpr std::size_t kMaxHttpHead = 16384;

    TRdaMessageStack() = default;
    TRdaMessageStack(const TRdaMessageStack&) = delete;
    TRdaMessageStack& operator=(const TRdaMessageStack&) = delete;

    // Replies of the web-server route may arrive with an HTTP response head in front of their
    // frame; it is then skipped (a length field follows "Content:\r\n\r\n" when there is one).
    void SetRepliesCarryHttpHead(bool value) { httpHeads_ = value; }
    bool RepliesCarryHttpHead() const { return httpHeads_; }

    // Appends received bytes and cuts out every frame now complete, in order. A length
    // field that is negative or above 100 MiB raises Exception "Invalid block size (%d)!";
    // frames completed before the damaged one stay queued, the unreadable rest of the buffer
    // is dropped (the stream cannot be resynchronised).
    void Append(std::string_view bytes);

    bool HasMessage() const { return !messages_.empty(); }
    std::size_t Count() const { return messages_.size(); }
    // Removes and returns the oldest complete message. Precondition: HasMessage().
    std::string TakeMessage();
    // Convenience for a read handler: Append, then take every complete message in order.
    std::vector<std::string> AppendAndTake(std::string_view bytes);

    // The frame still arriving once the complete ones have been cut out: its announced body
    // length and the body bytes buffered so far. Empty when no length field is buffered, and
    // when replies may carry an HTTP head.
    struct PartialFrame {
        std::int32_t length = 0;
        std::string_view body;
    };
    std::optional<PartialFrame> Partial() const;
    // Forgets the partial frame's buffered bytes: the caller takes over that frame, including
    // the rest of its body, which must not be appended here.
    void DropPartial() { size_ = 0; }

    // Drops the partial frame and every queued message; called on connect so that a frame
    // cut off by the previous connection is never glued to the next one.
    void Clear();

    std::size_t Buffered() const { return size_; }
    // The buffered bytes of the frame not yet complete, from its start.
    std::string_view BufferedBytes() const { return {buffer_.get(), size_}; }
    std::size_t Capacity() const { return capacity_; }

  private:
    void Reserve(std::size_t needed);
    void Extract();

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;  // always a multiple of kAllocationStep
    std::size_t size_ = 0;
    bool httpHeads_ = false;
    std::deque<std::string> messages_;
};
