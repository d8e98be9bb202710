#pragma once
// Bytes appended to at the end, for texts that may reach tens of megabytes (a whole query
// result). A std::string doubles by copying, so every byte of a large text is written two or
// three times and each copy touches fresh pages. Here a small buffer lives on the heap; once it
// outgrows that it moves (once) into a mapping of its own, which mremap then enlarges by moving
// page tables, never bytes. Each byte is written once.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace server {

class GrowingBuffer {
  public:
    GrowingBuffer() = default;
    explicit GrowingBuffer(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
    ~GrowingBuffer();
    GrowingBuffer(GrowingBuffer&& other) noexcept;
    GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    // Room for n more bytes without further growth (nothing is written).
    void Reserve(std::size_t n) {
        if (capacity_ - size_ < n) Grow(n);
    }
    // Room for n more bytes, which the caller fills; they count as written.
    char* Extend(std::size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        char* at = data_ + size_;
        size_ += n;
        return at;
    }
    void Append(const char* bytes, std::size_t n) {
        if (n == 0) return;
        __builtin_memcpy(Extend(n), bytes, n);
    }
    void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
    void Push(char c) { *Extend(1) = c; }
    void Shrink(std::size_t n) { size_ -= n; }
    // Empties the buffer and gives its memory back.
    void Release();

    const char* data() const { return data_ ? data_ : ""; }
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view View() const { return {data(), size_}; }
    operator std::string_view() const { return View(); }  // NOLINT(google-explicit-constructor)
    std::string ToString() const { return std::string(View()); }

    friend bool operator==(const GrowingBuffer& a, std::string_view b) { return a.View() == b; }
    friend std::ostream& operator<<(std::ostream& out, const GrowingBuffer& b) {
        return out << b.View();
    }

  private:
    void Grow(std::size_t needed);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

}  // namespace server
