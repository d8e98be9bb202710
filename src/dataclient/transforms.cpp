/*
 * Applies the byte accounting, compression, cookie record and encryption in a fixed order for each
 * direction, and each single step dispatches on the mode in force. The client's outgoing path puts
 * the cookie record under encryption, and its incoming path expects the record in clear in front.
 * The server's two paths do the reverse, so ends configured alike undo each other. Switching to
 * DES or changing a key text rebuilds desKey_, which Encrypt and Decrypt need.
 */
#include "dataclient/transforms.h"

#include "dataclient/byte_order.h"
#include "dataclient/rda_cipher.h"
#include "dataclient/zlib_codec.h"

namespace {

// Exception texts of the steps below, raised as they stand.
constexpr const char* kNoEncryptHandler =
    "The Application is set for UserDefined Encryption, but there is no code assigned to the "
    "OnEncrypt event handler.";
constexpr const char* kNoDecryptHandler =
    "You have selected UserDefined Encryption, but you have not assinged the OnDecrypt event "
    "handler.";
constexpr const char* kNoCompressHandler =
    "The Application is set for UserDefined Compression, but there is no code assigned to the "
    "OnCompress event handler";
constexpr const char* kNoDecompressHandler =
    "The Application is set for UserDefined Compression, but there is no code assigned to the "
    "OnDecompress event handler.";
constexpr const char* kLzhOnSend =
    "Use RdaZLib Compression. LZH compression must be implemetned as userdefined";
constexpr const char* kLzhSelected =
    "Lzh compression only supported Rda Custom Compression\rUse RdaZLib!";
constexpr const char* kDesKeyNotSet = "DES key not set";
constexpr const char* kInvalidMessage = "Invalid Message";

}  // namespace

void TRdaTransforms::SetEncryption(TRdaEncryption value) {
    // Setting the mode already in force does nothing, so the DES key is not rebuilt then.
    if (value == encryption_) return;
    encryption_ = value;
    if (value != etDESEncrypt) return;
    // EncryptKeyIn wins when both are set: its text overwrites EncryptKeyOut.
    if (!keyIn_.empty()) {
        desKey_.emplace(keyIn_);
        keyOut_ = keyIn_;
    } else if (!keyOut_.empty()) {
        desKey_.emplace(keyOut_);
        keyIn_ = keyOut_;
    }
}

void TRdaTransforms::SetCompression(TRdaCompression value) {
    compression_ = value;
    // The value is stored before the throw, so Compression() then reports acRdaCompress and every
    // Compress call raises.
    if (value == acRdaCompress) throw Exception(kLzhSelected);
}

void TRdaTransforms::SetKey(const std::string& text, std::string& mine, std::string& other) {
    // An unchanged text returns at once; outside DES mode only this key's text changes and the
    // other stays as it was.
    if (text == mine) return;
    mine = text;
    if (encryption_ != etDESEncrypt) return;
    // An empty text builds no key, so any earlier desKey_ stays while both texts become empty.
    if (!text.empty()) desKey_.emplace(text);
    other = text;
}

void TRdaTransforms::SetEncryptKeyIn(const std::string& text) {
    SetKey(text, keyIn_, keyOut_);
}
void TRdaTransforms::SetEncryptKeyOut(const std::string& text) {
    SetKey(text, keyOut_, keyIn_);
}

void TRdaTransforms::CountOut(const std::string& data) {
    // Outgoing accounting counts the body before compression, cookie record and encryption, and
    // the event receives that same untransformed data.
    BytesOut += static_cast<std::int64_t>(data.size());
    if (OnBytesOutEvent) OnBytesOutEvent(data, static_cast<std::int64_t>(data.size()), BytesOut);
}

void TRdaTransforms::CountIn(const std::string& data) {
    // Incoming accounting counts the bytes as they arrived, with the cookie record and encryption
    // still in them.
    BytesIn += static_cast<std::int64_t>(data.size());
    if (OnBytesInEvent) OnBytesInEvent(data, static_cast<std::int64_t>(data.size()), BytesIn);
}

void TRdaTransforms::Compress(std::string& data) {
    switch (compression_) {
        case acNoCompression:
            break;
        case acRdaCompress:
            throw Exception(kLzhOnSend);
        case acUserDefined:
            if (!OnCompress) throw EUserDefinedEncComp(kNoCompressHandler);
            OnCompress(data);
            break;
        case acRdaZLib:
            data = rda::ZLibCompress(data);
            break;
    }
}

bool TRdaTransforms::IncomingIsBytewise() const {
    const bool cipherOnly =
        encryption_ == etNoEncryption || encryption_ == etAESEncrypt || encryption_ == etRdaEncrypt;
    const bool nothingToInflate = compression_ == acNoCompression || compression_ == acRdaCompress;
    // A cookie record or any handler needs the whole message, and DES and zlib take the whole data
    // in one call, so each of these rules out piece-by-piece decoding.
    return cipherOnly && nothingToInflate && !AddCookie && !OnStatelessPacketEvent &&
           !OnBytesInEvent;
}

void TRdaTransforms::DecodeIncomingPiece(char* data, std::size_t size) const {
    // Only etRdaEncrypt changes bytes here; the other modes IncomingIsBytewise admits leave them
    // unchanged.
    if (encryption_ == etRdaEncrypt) {
        rda::AddToEachByte(data, size, static_cast<unsigned char>(256 - 4));
    }
}

void TRdaTransforms::Decompress(std::string& data) {
    switch (compression_) {
        case acNoCompression:
        case acRdaCompress:
            break;
        case acUserDefined:
            if (!OnDecompress) throw EUserDefinedEncComp(kNoDecompressHandler);
            OnDecompress(data);
            break;
        case acRdaZLib:
            data = rda::ZLibDecompress(data);
            break;
    }
}

void TRdaTransforms::Encrypt(std::string& data) {
    switch (encryption_) {
        case etNoEncryption:
        case etAESEncrypt:
            break;
        case etRdaEncrypt:
            rda::RdaEncrypt(data);
            break;
        case etUserDefined:
            if (!OnEncrypt) throw EUserDefinedEncComp(kNoEncryptHandler);
            OnEncrypt(data);
            break;
        case etDESEncrypt:
            // No key exists until a non-empty key text is given in DES mode, so encrypting before
            // that raises.
            if (!desKey_) throw Exception(kDesKeyNotSet);
            data = rda::DesEncryptFrame(*desKey_, data);
            break;
    }
}

void TRdaTransforms::Decrypt(std::string& data) {
    switch (encryption_) {
        case etNoEncryption:
        case etAESEncrypt:
            break;
        case etRdaEncrypt:
            rda::RdaDecrypt(data);
            break;
        case etUserDefined:
            if (!OnDecrypt) throw EUserDefinedEncComp(kNoDecryptHandler);
            OnDecrypt(data);
            break;
        case etDESEncrypt:
            if (!desKey_) throw Exception(kDesKeyNotSet);
            data = rda::DesDecryptFrame(*desKey_, data);
            break;
    }
}

void TRdaTransforms::TransformOutgoing(std::string& data) {
    CountOut(data);
    Compress(data);
    if (AddCookie) {
        // With CookieId still 0 (no id taken from a reply yet), the record carries the login in
        // place of the short id.
        data.insert(0, CookieId == 0 ? TRdaCookieRecord::EncodeLogin(UserName, Password)
                                     : TRdaCookieRecord::EncodeShort(CookieId));
    }
    // The packet event sees the record and the compressed body before encryption, with packup
    // true.
    if (OnStatelessPacketEvent) OnStatelessPacketEvent(data, true);
    Encrypt(data);
}

void TRdaTransforms::TransformIncoming(std::string& data) {
    CountIn(data);
    if (AddCookie) {
        // The reply's record stands in clear in front of the encrypted body.
        if (data.size() < TRdaCookieRecord::kShortSize) throw Exception(kInvalidMessage);
        // The cookie id is the 32-bit little-endian value at offset 3 of the 7-byte record.
        CookieId = rda::GetInt32LE(data.data() + 3);
        data.erase(0, TRdaCookieRecord::kShortSize);
    }
    if (OnStatelessPacketEvent) OnStatelessPacketEvent(data, false);
    // This undoes ServerTransformOutgoing's compression then encryption, in reverse order.
    Decrypt(data);
    Decompress(data);
}

void TRdaTransforms::ServerTransformIncoming(std::string& data, TRdaCookieRecord* cookie) {
    CountIn(data);
    // The client encrypted the record and the body together, so the record is readable only after
    // decryption.
    Decrypt(data);
    if (AddCookie) {
        TRdaCookieRecord record;
        const std::size_t taken = TRdaCookieRecord::Decode(data, record);
        // Decode returns how many bytes the record took; 0 means there was no valid record.
        if (taken == 0) throw Exception(kInvalidMessage);
        data.erase(0, taken);
        if (cookie) *cookie = std::move(record);
    }
    if (OnStatelessPacketEvent) OnStatelessPacketEvent(data, false);
    Decompress(data);
}

void TRdaTransforms::ServerTransformOutgoing(std::string& data) {
    CountOut(data);
    Compress(data);
    if (OnStatelessPacketEvent) OnStatelessPacketEvent(data, true);
    Encrypt(data);
    // The record goes in front after encryption, in clear, where TransformIncoming reads it.
    if (AddCookie) data.insert(0, TRdaCookieRecord::EncodeShort(CookieId));
}
