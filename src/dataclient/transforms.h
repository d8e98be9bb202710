#pragma once
// TRdaTransforms: what happens to a message body between serialising and framing (outgoing)
// and between cutting a frame and reading it (incoming): byte accounting, compression, the
// cookie record of the web-server route and encryption. Both ends must be configured alike;
// nothing in a frame says which transforms were applied.
//
// A plain value type: the client socket owns one, the server owns one per connection, and a
// socket copy (web-server route) copies it whole. Events are std::function members called
// only when set; the owner binds its own Sender.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dataclient/cookie_record.h"
#include "dataclient/des_frame.h"
#include "platform/exception.h"

enum TRdaEncryption : std::uint8_t {
    etNoEncryption = 0,
    etRdaEncrypt = 1,
    etUserDefined = 2,
    etAESEncrypt = 3,  // accepted as a mode, but no transform is applied in either direction
    etDESEncrypt = 4,
};

enum TRdaCompression : std::uint8_t {
    acNoCompression = 0,
    acRdaCompress = 1,  // refused on send, passed through on receive
    acUserDefined = 2,
    acRdaZLib = 3,
};

class EUserDefinedEncComp : public Exception {
  public:
    using Exception::Exception;
};

class TRdaTransforms {
  public:
    // (Data, Amount = its length, Total = running total)
    using BytesEvent =
        std::function<void(const std::string& data, std::int64_t amount, std::int64_t total)>;
    using DataStringEvent = std::function<void(std::string& data)>;
    using StatelessPacketEvent = std::function<void(std::string& data, bool packup)>;

    // ---- settings ----
    TRdaEncryption Encryption() const { return encryption_; }
    // Switching to etDESEncrypt builds the key from EncryptKeyIn, else EncryptKeyOut, and
    // copies that text into the other key; with neither set there is no key yet.
    void SetEncryption(TRdaEncryption value);
    TRdaCompression Compression() const { return compression_; }
    // acRdaCompress is stored, then refused with Exception.
    void SetCompression(TRdaCompression value);
    const std::string& EncryptKeyIn() const { return keyIn_; }
    const std::string& EncryptKeyOut() const { return keyOut_; }
    // In DES mode a new key text builds the key (when not empty) and is copied into the
    // other key property; the two always hold the same text then.
    void SetEncryptKeyIn(const std::string& text);
    void SetEncryptKeyOut(const std::string& text);
    bool HasDesKey() const { return desKey_.has_value(); }

    // Cookie record of the web-server route.
    bool AddCookie = false;
    std::string UserName;
    std::string Password;
    std::int32_t CookieId = 0;

    // Running totals; the owner resets them on every connect and disconnect.
    std::int64_t BytesIn = 0;
    std::int64_t BytesOut = 0;
    void ResetByteCounters() { BytesIn = BytesOut = 0; }

    BytesEvent OnBytesOutEvent;
    BytesEvent OnBytesInEvent;
    DataStringEvent OnEncrypt;
    DataStringEvent OnDecrypt;
    DataStringEvent OnCompress;
    DataStringEvent OnDecompress;
    StatelessPacketEvent OnStatelessPacketEvent;

    // ---- the client's direction ----
    // Accounting, compression, cookie record in front, encryption (record and body together).
    void TransformOutgoing(std::string& data);
    // Accounting, cookie record taken off in clear (sets CookieId), decryption,
    // decompression. With AddCookie, fewer than 7 bytes raise Exception "Invalid Message".
    void TransformIncoming(std::string& data);

    // True when the incoming transforms work on each byte alone (no cookie record, no
    // compression to undo, no handlers, encryption off or the byte cipher): a large body can
    // then be decoded piece by piece as it arrives, with DecodeIncomingPiece and
    // CountIncomingBody standing in for TransformIncoming.
    bool IncomingIsBytewise() const;
    void DecodeIncomingPiece(char* data, std::size_t size) const;
    // The accounting TransformIncoming does, for a body of that size decoded in pieces.
    void CountIncomingBody(std::size_t size) { BytesIn += static_cast<std::int64_t>(size); }

    // ---- the server's direction (the mirror image) ----
    // Accounting, decryption, cookie record taken off by its size field and returned in
    // `cookie`, decompression. A missing or damaged record raises "Invalid Message".
    void ServerTransformIncoming(std::string& data, TRdaCookieRecord* cookie = nullptr);
    // Accounting, compression, encryption, then the 7-byte record with CookieId in clear.
    void ServerTransformOutgoing(std::string& data);

    // ---- single steps ----
    void Compress(std::string& data);
    void Decompress(std::string& data);
    void Encrypt(std::string& data);
    void Decrypt(std::string& data);

  private:
    void SetKey(const std::string& text, std::string& mine, std::string& other);
    void CountOut(const std::string& data);
    void CountIn(const std::string& data);

    TRdaEncryption encryption_ = etNoEncryption;
    TRdaCompression compression_ = acNoCompression;
    std::string keyIn_;
    std::string keyOut_;
    std::optional<rda::DesKey> desKey_;
};
