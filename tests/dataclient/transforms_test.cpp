/*
 * Tests TRdaTransforms together with the rda framing. A serialised TRdaStringLine becomes a frame
 * of a 4-byte little-endian length followed by the body, with a cookie record added, compressed
 * and encrypted as configured, and the other side undoes these steps in reverse. Expected bytes
 * are built separately where possible, with zlib's compress2, nettle's DES and a plain add-four
 * loop for the Rda cipher, and are compared as hex so a mismatch can be read. TRdaMessageStack
 * splits incoming bytes into bodies by that length; DecodeMessage on the client and
 * ServerDecodeMessage on the server turn them back into lines, updating CookieId and the byte
 * counters held in the TRdaTransforms passed to each call.
 */
#include "dataclient/transforms.h"

#include <gtest/gtest.h>
#include <nettle/des.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "dataclient/frame.h"
#include "dataclient/message_stack.h"
#include "dataclient/rda_cipher.h"
#include "dataclient/string_line.h"

namespace {

// Upper-case hex of every byte, two characters each.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// Little-endian bytes of a 32-bit value, matching the frame's length prefix; negatives go through
// their unsigned form.
std::string Le32(std::int32_t n) {
    const auto v = static_cast<std::uint32_t>(n);
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// A separate form of the Rda cipher: each byte plus four, wrapping at 256.
std::string PlusFour(std::string s) {
    for (auto& c : s) c = static_cast<char>(static_cast<unsigned char>(c) + 4);
    return s;
}

template <typename F>
std::string ThrownText(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<nothing thrown>";
}

// Token 48 with integer 6 and empty text; it serialises to 51 bytes.
TRdaStringLine ServerInfoRequest() {
    TRdaStringLine line;
    line.SetToken(48);
    line.AddInteger(6);
    line.AddText("");
    return line;
}

TEST(RdaCipher, AddsFourModulo256AndBack) {
    // Adding four wraps: 0xFC becomes 0x00 and 0xFF becomes 0x03; decrypting subtracts four again.
    std::string s("\xfc\xfd\xfe\xff", 4);
    rda::RdaEncrypt(s);
    EXPECT_EQ(s, std::string("\x00\x01\x02\x03", 4));
    rda::RdaDecrypt(s);
    EXPECT_EQ(s, std::string("\xfc\xfd\xfe\xff", 4));

    std::string empty;
    rda::RdaEncrypt(empty);
    EXPECT_TRUE(empty.empty());

    // Every length up to a few blocks, at an odd offset, against the plain definition: the
    // word, block and overlapping-tail paths all meet here.
    std::string all;
    for (int i = 0; i < 400; ++i) all.push_back(static_cast<char>(i * 7 + 1));
    for (std::size_t n = 0; n <= 300; ++n) {
        std::string enc = all;
        // Works on n bytes starting at offset 3 and must leave every byte outside that span
        // unchanged.
        rda::AddToEachByte(enc.data() + 3, n, 4);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const bool inside = i >= 3 && i < 3 + n;
            const int want = (static_cast<unsigned char>(all[i]) + (inside ? 4 : 0)) % 256;
            ASSERT_EQ(static_cast<unsigned char>(enc[i]), want) << "length " << n << " at " << i;
        }
        // Adding 252 undoes adding 4, since 4 + 252 = 256 wraps to zero.
        rda::AddToEachByte(enc.data() + 3, n, 252);
        ASSERT_EQ(enc, all) << n;
    }
}

TEST(Frame, ServerInformationRequestIs55BytesOnTheWire) {
    TRdaTransforms t;
    t.SetEncryption(etRdaEncrypt);
    TRdaStringLine line = ServerInfoRequest();
    const std::string wire = rda::EncodeMessage(line, t);
    std::string expected = std::string("\x33\x00\x00\x00", 4) + "\x34" + "\x04\x04\x04\x04" +
                           "\x0A" + "\x05\x04\x04\x04" + "\x06\x04\x04\x04" + "\x04" +
                           "\x06\x04\x04\x04" + "\x06\x04\x04\x04" + std::string(27, '\x04') +
                           "\x3A";
    // The frame is 55 bytes, a 4-byte length in clear plus the 51-byte body, and BytesOut counts
    // only the body.
    ASSERT_EQ(wire.size(), 55u);
    EXPECT_EQ(Hex(wire), Hex(expected));
    EXPECT_EQ(t.BytesOut, 51);

    // And it reads back on the other side.
    TRdaMessageStack stack;
    // The stack strips the length prefix and returns each complete body.
    auto bodies = stack.AppendAndTake(wire);
    ASSERT_EQ(bodies.size(), 1u);
    // The server-side decoder reads the client's frame using the same transforms.
    auto msg = rda::ServerDecodeMessage(bodies[0], t);
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->Token(), 48);
    EXPECT_EQ(msg->ReadInteger(), 6);
    EXPECT_EQ(msg->ReadText(), "");
}

TEST(Frame, ZLibThenCipherOnTheWire) {
    TRdaTransforms t;
    t.SetEncryption(etRdaEncrypt);
    t.SetCompression(acRdaZLib);
    TRdaStringLine line;
    line.SetToken(3);
    line.SetObjectId(1);
    line.AddText("SELECT * FROM QVVYNVERSION");
    line.AddInteger(-1);
    line.AddInteger(0);
    line.AddText("\x05");
    TRdaStringLine copy = line;
    const std::string plain = copy.Serialize();

    // Independently: zlib's own one-shot compress at level 1 (window 15, memory level 8).
    uLongf size = compressBound(plain.size());
    std::string z(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                        reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 1),
              Z_OK);
    z.resize(size);
    const std::string expected = Le32(static_cast<std::int32_t>(z.size())) + PlusFour(z);

    EXPECT_EQ(Hex(rda::EncodeMessage(line, t)), Hex(expected));

    // A reply framed the same way decodes to the message.
    auto reply = rda::DecodeMessage(expected.substr(4), t);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ObjectId(), 1);
    EXPECT_EQ(reply->ReadText(), "SELECT * FROM QVVYNVERSION");
}

TEST(Frame, EmptyBodyIsNoMessageAndShortBodyIsRefused) {
    TRdaTransforms t;
    // An empty body yields no message and counts no bytes; a 5-byte body is counted in BytesIn and
    // then refused.
    EXPECT_FALSE(rda::DecodeMessage("", t).has_value());
    EXPECT_EQ(t.BytesIn, 0);
    EXPECT_THROW(rda::DecodeMessage("short", t), EStringLineException);
    EXPECT_EQ(t.BytesIn, 5);
}

TEST(Cookie, InstallerFirstRequestCarriesTheLoginRecordAllRaisedByFour) {
    TRdaTransforms t;
    t.SetEncryption(etRdaEncrypt);
    // With AddCookie on and no id yet, the request carries a 34-byte login record in front of the
    // message.
    t.AddCookie = true;
    t.UserName = "QORVA";
    t.Password = "pass1234";
    TRdaStringLine line = ServerInfoRequest();
    TRdaStringLine copy = line;
    const std::string message = copy.Serialize();
    // 7 leading bytes, then the name after its length byte padded to 15, then the password after
    // its length byte padded to 10: 7 + 16 + 11 = 34.
    const std::string record = std::string("\x22\x00\x01\x00\x00\x00\x00", 7) + "\x05" + "QORVA" +
                               std::string(10, '\0') + "\x08" + "pass1234" + std::string(2, '\0');
    ASSERT_EQ(record.size(), 34u);
    const std::string wire = rda::EncodeMessage(line, t);
    // The length prefix covers record and message (34 + 51 = 85), and both are raised by four.
    EXPECT_EQ(Hex(wire), Hex(Le32(34 + 51) + PlusFour(record + message)));
}

TEST(Cookie, LoginRecordThenTheIdFromTheReply) {
    TRdaTransforms client;
    client.SetEncryption(etRdaEncrypt);
    client.AddCookie = true;
    // The name and password are longer than their fields, so the login record keeps only 15 and 10
    // characters, as the EncodeLogin call below shows.
    client.UserName = "A-USER-NAME-LONGER-THAN-15";
    client.Password = "PASSWORD-OF-14";
    // The server starts from a copy of the client's settings, so both sides share the cipher and
    // the cookie mode.
    TRdaTransforms server = client;

    TRdaStringLine request = ServerInfoRequest();
    std::string body = request.Serialize();
    const std::string plain = body;
    // TransformOutgoing adds the record and encrypts in place; decrypting shows the record
    // followed by the unchanged body.
    client.TransformOutgoing(body);
    rda::RdaDecrypt(body);
    EXPECT_EQ(body.substr(0, 34), TRdaCookieRecord::EncodeLogin("A-USER-NAME-LON", "PASSWORD-O"));
    EXPECT_EQ(body.substr(34), plain);

    // The server's reply carries id 1234 in clear in front of the encrypted body.
    server.CookieId = 1234;
    TRdaStringLine reply;
    reply.SetToken(4);
    const std::string replyWire = rda::ServerEncodeMessage(reply, server);
    // The server's 7-byte short record follows the length prefix unencrypted.
    EXPECT_EQ(replyWire.substr(4, 7), std::string("\x07\x00\x00\xd2\x04\x00\x00", 7));
    auto got = rda::DecodeMessage(replyWire.substr(4), client);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Token(), 4);
    // Decoding the reply stores the server's id in the client's transforms.
    EXPECT_EQ(client.CookieId, 1234);

    TRdaStringLine next = ServerInfoRequest();
    const std::string nextWire = rda::EncodeMessage(next, client);
    // Once an id is known, the client sends the 7-byte short record instead of the 34-byte login
    // record, encrypted along with the body.
    EXPECT_EQ(nextWire.substr(0, 4), Le32(7 + 51));
    EXPECT_EQ(Hex(nextWire.substr(4, 7)),
              Hex(PlusFour(std::string("\x07\x00\x00\xd2\x04\x00\x00", 7))));

    // The server side takes either record off by its size.
    TRdaCookieRecord seen;
    // The server tells the two record kinds apart by size and reports the one it saw through the
    // optional TRdaCookieRecord.
    auto atServer = rda::ServerDecodeMessage(nextWire.substr(4), server, &seen);
    ASSERT_TRUE(atServer.has_value());
    EXPECT_EQ(atServer->Token(), 48);
    EXPECT_FALSE(seen.Login);
    EXPECT_EQ(seen.CookieId, 1234);
}

TEST(Cookie, IncomingShorterThanARecordIsInvalid) {
    TRdaTransforms t;
    t.AddCookie = true;
    // With cookies on, a body shorter than the 7-byte short record, empty included, is an "Invalid
    // Message".
    EXPECT_EQ(ThrownText([&] { rda::DecodeMessage("123456", t); }), "Invalid Message");
    EXPECT_EQ(ThrownText([&] { rda::DecodeMessage("", t); }), "Invalid Message");
    // A record alone sets the id (0 included) and leaves no message.
    t.CookieId = 99;
    // A body that is only a record updates CookieId, even to 0, and returns no message.
    EXPECT_FALSE(rda::DecodeMessage(TRdaCookieRecord::EncodeShort(0), t).has_value());
    EXPECT_EQ(t.CookieId, 0);

    TRdaTransforms server;
    server.AddCookie = true;
    // The server side applies the same minimum length.
    EXPECT_EQ(ThrownText([&] { rda::ServerDecodeMessage("123456", server); }), "Invalid Message");
}

// All three at once: zlib, DES with a shared key and cookies, passed through a message stack in
// each direction.
TEST(Transforms, AllTogetherRoundTripBetweenClientAndServer) {
    TRdaTransforms client;
    client.SetCompression(acRdaZLib);
    client.SetEncryptKeyOut("k3y-text");
    client.SetEncryption(etDESEncrypt);
    client.AddCookie = true;
    client.UserName = "u";
    client.Password = "p";
    TRdaTransforms server = client;

    TRdaStringLine req;
    req.SetToken(3);
    req.AddText(std::string(3000, 'q'));
    TRdaMessageStack serverStack;
    auto bodies = serverStack.AppendAndTake(rda::EncodeMessage(req, client));
    ASSERT_EQ(bodies.size(), 1u);
    TRdaCookieRecord cookie;
    auto got = rda::ServerDecodeMessage(bodies[0], server, &cookie);
    ASSERT_TRUE(got.has_value());
    // The client had no id yet, so it sent the login record, and its user name reaches the server.
    EXPECT_TRUE(cookie.Login);
    EXPECT_EQ(cookie.UserName, "u");
    EXPECT_EQ(got->ReadText(), std::string(3000, 'q'));

    // The id set on the server travels back in the reply and ends up in the client's CookieId.
    server.CookieId = 5;
    TRdaStringLine rep;
    rep.SetToken(5);
    rep.AddInteger(0);
    rep.AddText("rows");
    TRdaMessageStack clientStack;
    auto replies = clientStack.AppendAndTake(rda::ServerEncodeMessage(rep, server));
    ASSERT_EQ(replies.size(), 1u);
    auto back = rda::DecodeMessage(replies[0], client);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ReadInteger(), 0);
    EXPECT_EQ(back->ReadText(), "rows");
    EXPECT_EQ(client.CookieId, 5);
}

TEST(Transforms, DesKeyCopyingRules) {
    {
        TRdaTransforms t;
        t.SetEncryptKeyOut("outkey");
        // Outside DES mode the key is not copied.
        EXPECT_EQ(t.EncryptKeyIn(), "");  // not in DES mode: no copying
        EXPECT_FALSE(t.HasDesKey());
        t.SetEncryption(etDESEncrypt);
        // Switching to DES copies the outgoing key to the incoming one.
        EXPECT_EQ(t.EncryptKeyIn(), "outkey");
        EXPECT_TRUE(t.HasDesKey());
    }
    {
        TRdaTransforms t;
        t.SetEncryptKeyIn("in-key");
        t.SetEncryptKeyOut("out-key");
        t.SetEncryption(etDESEncrypt);
        // When both keys are set before switching to DES, the incoming key replaces the outgoing
        // one; after that, each setter updates both.
        EXPECT_EQ(t.EncryptKeyOut(), "in-key");  // the incoming key wins
        t.SetEncryptKeyOut("changed");
        EXPECT_EQ(t.EncryptKeyIn(), "changed");
        // The schedule follows the last key set.
        std::string a = "payload", b = "payload";
        t.Encrypt(a);
        TRdaTransforms u;
        u.SetEncryptKeyIn("changed");
        u.SetEncryption(etDESEncrypt);
        u.Encrypt(b);
        EXPECT_EQ(a, b);
    }
    {
        TRdaTransforms t;
        t.SetEncryption(etDESEncrypt);
        // DES mode without a key refuses both directions.
        EXPECT_FALSE(t.HasDesKey());
        std::string s = "x";
        EXPECT_EQ(ThrownText([&] { t.Encrypt(s); }), "DES key not set");
        EXPECT_EQ(ThrownText([&] { t.Decrypt(s); }), "DES key not set");
        // An empty key counts as no key; the next non-empty key also becomes the outgoing key.
        t.SetEncryptKeyIn("");  // empty: still no key
        EXPECT_FALSE(t.HasDesKey());
        t.SetEncryptKeyIn("late");
        EXPECT_TRUE(t.HasDesKey());
        EXPECT_EQ(t.EncryptKeyOut(), "late");
    }
}

TEST(Transforms, DesModeFramesAndRefusesBadLengths) {
    TRdaTransforms t;
    // Only the first 8 characters take part, so nettle keyed with "01234567" must give the same
    // block.
    t.SetEncryptKeyIn("0123456789");  // only the first 8 count
    t.SetEncryption(etDESEncrypt);
    std::string body = "thirteen byte";
    t.Encrypt(body);
    // 13 bytes grow to 20, that is two 8-byte blocks plus 4 more bytes, and decrypting still
    // returns exactly the 13 bytes.
    ASSERT_EQ(body.size(), 20u);
    // Independently with nettle and the 8-byte key.
    des_ctx ctx;
    des_set_key(&ctx, reinterpret_cast<const uint8_t*>("01234567"));
    std::string block(8, '\0');
    des_encrypt(&ctx, 8, reinterpret_cast<uint8_t*>(block.data()),
                reinterpret_cast<const uint8_t*>("thirteen"));
    // The first encrypted block sits at offset 4 and equals plain DES of the first 8 plain bytes.
    EXPECT_EQ(Hex(body.substr(4, 8)), Hex(block));
    t.Decrypt(body);
    EXPECT_EQ(body, "thirteen byte");

    std::string bad(21, 'x');
    // A 21-byte buffer is refused with this text.
    EXPECT_EQ(ThrownText([&] { t.Decrypt(bad); }), "Invalid buffer size for decryption");
}

TEST(Transforms, UserDefinedHooksAndTheirMissingHandlerTexts) {
    TRdaTransforms t;
    t.SetEncryption(etUserDefined);
    t.SetCompression(acUserDefined);
    std::string s = "abc";
    // Each missing hook has its own text, so the four messages are fixed one by one.
    EXPECT_EQ(ThrownText([&] { t.Encrypt(s); }),
              "The Application is set for UserDefined Encryption, but there is no code assigned "
              "to the OnEncrypt event handler.");
    EXPECT_EQ(ThrownText([&] { t.Decrypt(s); }),
              "You have selected UserDefined Encryption, but you have not assinged the OnDecrypt "
              "event handler.");
    EXPECT_EQ(ThrownText([&] { t.Compress(s); }),
              "The Application is set for UserDefined Compression, but there is no code assigned "
              "to the OnCompress event handler");
    EXPECT_EQ(ThrownText([&] { t.Decompress(s); }),
              "The Application is set for UserDefined Compression, but there is no code assigned "
              "to the OnDecompress event handler.");
    // The combined outgoing path throws EUserDefinedEncComp when its hooks are missing.
    EXPECT_THROW(t.TransformOutgoing(s), EUserDefinedEncComp);

    // The hooks wrap and unwrap the body, so the result shows the order: compress then encrypt
    // going out, decrypt then decompress coming in.
    t.OnCompress = [](std::string& d) { d = "C(" + d + ")"; };
    t.OnEncrypt = [](std::string& d) { d = "E(" + d + ")"; };
    t.OnDecrypt = [](std::string& d) { d = d.substr(2, d.size() - 3); };
    t.OnDecompress = [](std::string& d) { d = d.substr(2, d.size() - 3); };
    std::string m = "msg";
    t.TransformOutgoing(m);
    EXPECT_EQ(m, "E(C(msg))");
    t.TransformIncoming(m);
    EXPECT_EQ(m, "msg");
}

TEST(Transforms, LzhAndAesModes) {
    TRdaTransforms t;
    // acRdaCompress is refused with a message but is stored all the same.
    EXPECT_EQ(ThrownText([&] { t.SetCompression(acRdaCompress); }),
              "Lzh compression only supported Rda Custom Compression\rUse RdaZLib!");
    EXPECT_EQ(t.Compression(), acRdaCompress);  // stored all the same
    std::string s = "body";
    // Compress refuses in this mode, while Decompress leaves the body as it is.
    EXPECT_EQ(ThrownText([&] { t.Compress(s); }),
              "Use RdaZLib Compression. LZH compression must be implemetned as userdefined");
    t.Decompress(s);
    EXPECT_EQ(s, "body");

    TRdaTransforms aes;
    // AES mode changes nothing in either direction.
    aes.SetEncryption(etAESEncrypt);
    std::string a = "unchanged";
    aes.TransformOutgoing(a);
    EXPECT_EQ(a, "unchanged");
    aes.TransformIncoming(a);
    EXPECT_EQ(a, "unchanged");
}

TEST(Transforms, AccountingAndStatelessPacketSeeTheBodyAtTheirStep) {
    TRdaTransforms t;
    t.SetEncryption(etRdaEncrypt);
    t.AddCookie = true;
    // With id 9 known, every outgoing body gets a 7-byte short record.
    t.CookieId = 9;
    std::vector<std::string> log;
    // The out hook gets the body as given, its size and the running total: 2, then 2 + 3 = 5.
    t.OnBytesOutEvent = [&](const std::string& d, std::int64_t amount, std::int64_t total) {
        log.push_back("out " + d + " " + std::to_string(amount) + " " + std::to_string(total));
    };
    // The in hook gets the whole 9-byte incoming body, record included, so amount and total are
    // both 9.
    t.OnBytesInEvent = [&](const std::string& d, std::int64_t amount, std::int64_t total) {
        log.push_back("in " + std::to_string(d.size()) + " " + std::to_string(amount) + " " +
                      std::to_string(total));
    };
    // On the way out the stateless hook sees the body after the record is added and before the
    // cipher; on the way in it sees it after the record is removed and before decryption.
    t.OnStatelessPacketEvent = [&](std::string& d, bool packup) {
        log.push_back(std::string(packup ? "pack " : "unpack ") + Hex(d));
    };
    std::string m = "ab";
    t.TransformOutgoing(m);
    std::string m2 = "xyz";
    t.TransformOutgoing(m2);
    std::string reply = TRdaCookieRecord::EncodeShort(9) + PlusFour("ok");
    t.TransformIncoming(reply);
    EXPECT_EQ(reply, "ok");
    EXPECT_EQ(log, (std::vector<std::string>{"out ab 2 2", "pack 07000009000000" + Hex("ab"),
                                             "out xyz 3 5", "pack 07000009000000" + Hex("xyz"),
                                             "in 9 9 9", "unpack " + Hex(PlusFour("ok"))}));
    // ResetByteCounters sets both totals back to zero.
    t.ResetByteCounters();
    EXPECT_EQ(t.BytesIn + t.BytesOut, 0);
}

}  // namespace
