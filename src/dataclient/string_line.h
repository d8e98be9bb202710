#pragma once
// TRdaStringLine: one message of the remote data protocol, being built or being read.
//
// Wire layout (all integers 32-bit little-endian):
//   offset 0   token (1 byte, 0..70 when built)
//   offset 1   object id (int32)
//   offset 5   five field descriptors of 9 bytes: kind (1), start (int32), end (int32)
//   offset 50  data area: the field values back to back
// Start and end are 1-based positions in the data area; a field is the bytes [start, end).
// A descriptor whose start is 0 marks an absent field.
//
// Pure code over bytes: no I/O. The same object serves a sender (SetToken, SetObjectId,
// Add..., Serialize) and a receiver (Read, then ReadText / ReadInteger / ReadStream).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataclient/protocol_codes.h"
#include "platform/exception.h"

class EStringLineException : public Exception {
  public:
    using Exception::Exception;
};

// Field kinds as they travel in the descriptor. Only these may be added; kinds 1 to 3 carry
// the text form of a stream or string-list object.
enum TRdaFieldKind : std::uint8_t {
    fkText = 0,
    fkStream = 1,
    fkStrings = 2,
    fkObject = 3,
    fkInteger = 6,
};

struct TRdaFieldDescriptor {
    std::uint8_t Kind = 0;
    std::int32_t Start = 0;
    std::int32_t End = 0;
    friend bool operator==(const TRdaFieldDescriptor&, const TRdaFieldDescriptor&) = default;
};

class TRdaStringLine {
  public:
    static constexpr int kMaxFields = 5;
    static constexpr int kMaxToken = rda::token::kHighest;
    static constexpr std::size_t kHeaderSize = 50;
    static constexpr std::size_t kDescriptorSize = 9;

    TRdaStringLine() = default;

    // ---- building ----
    // Raises EStringLineException "BAD TOKEN VALUE" for a token outside 0..70.
    void SetToken(int token);
    void SetObjectId(std::int32_t id) { objectId_ = id; }

    // The first field added after construction, Serialize or Read starts a new data area
    // (the token and object id stay). A sixth field raises EStringLineException.
    void AddField(int kind, std::string_view bytes);
    void AddText(std::string_view text) { AddField(fkText, text); }
    void AddInteger(std::int32_t value);
    void AddStream(std::string_view bytes) { AddField(fkStream, bytes); }

    // Header plus data area. The builder is empty afterwards (token, id, fields all cleared).
    std::string Serialize();

    // ---- reading ----
    // Takes a whole received message. Raises EStringLineException when it is shorter than
    // the header. The token byte is kept as received (it may be above 70: replies can carry
    // flag bits in the high bit, which the dispatcher masks off).
    void Read(std::string_view message);
    // The same, taking over the message's buffer instead of copying it.
    void Read(std::string&& message);
    // Frees the data area once every field has been read (large replies).
    void ReleaseData();
    static TRdaStringLine Parse(std::string_view message) {
        TRdaStringLine line;
        line.Read(message);
        return line;
    }

    // The next field in order. After the fifth field, or when the next descriptor is
    // absent, reading starts over at the first field. A descriptor that points outside the
    // data area raises EStringLineException.
    std::string ReadText();
    // Strict decimal: optional sign and digits only, within int32; anything else raises
    // EConvertError "'<text>' is not a valid integer value".
    std::int32_t ReadInteger();
    // The raw bytes of the field; the caller wraps them in whatever stream it needs.
    std::string ReadStream() { return ReadText(); }

    std::uint8_t Token() const { return token_; }
    std::int32_t ObjectId() const { return objectId_; }
    const TRdaFieldDescriptor& Descriptor(int index) const { return descriptors_.at(index); }
    // Fields present: the count of leading descriptors with a non-zero start.
    int FieldCount() const;
    const std::string& Data() const { return data_; }
    // 0-based index of the field the next Read... call returns.
    int ReadPosition() const { return readPos_; }

  private:
    void ClearFields();

    std::uint8_t token_ = 0;
    std::int32_t objectId_ = 0;
    std::array<TRdaFieldDescriptor, kMaxFields> descriptors_{};
    std::string data_;
    int added_ = 0;    // fields added since the builder was last emptied
    int readPos_ = 0;  // next field to read
};

// Strict decimal text to int32, the conversion used for integer fields.
std::int32_t StrToIntStrict(std::string_view text);
