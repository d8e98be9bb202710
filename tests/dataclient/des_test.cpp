#include <gtest/gtest.h>

#include <string>

#include "dataclient/des_frame.h"

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string EncryptBlocks(const std::string& keyHex, const std::string& plain) {
    rda::DesKey key(FromHex(keyHex));
    std::string out(plain.size(), '\0');
    key.EncryptBlocks(plain.data(), out.data(), plain.size());
    return out;
}

std::string DecryptBlocks(const std::string& keyHex, const std::string& cipher) {
    rda::DesKey key(FromHex(keyHex));
    std::string out(cipher.size(), '\0');
    key.DecryptBlocks(cipher.data(), out.data(), cipher.size());
    return out;
}

// Published single-DES known answers: the FIPS 81 ECB example, the classic worked example,
// and weak keys (parity ignored), which the key schedule must accept like any other.
TEST(Des, KnownAnswerVectors) {
    struct Case {
        const char* key;
        std::string plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0123456789ABCDEF", "Now is the time for all ",
         "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
        {"133457799BBCDFF1", FromHex("0123456789ABCDEF"), "85E813540F0AB405"},
        {"0E329232EA6D0D73", FromHex("8787878787878787"), "0000000000000000"},
        {"0000000000000000", FromHex("0000000000000000"), "8CA64DE9C1B123A7"},
        {"0101010101010101", FromHex("8000000000000000"), "95F8A5E5DD31D900"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncryptBlocks(c.key, c.plain), FromHex(c.cipher)) << c.key;
        EXPECT_EQ(DecryptBlocks(c.key, FromHex(c.cipher)), c.plain) << c.key;
    }
}

TEST(Des, ParityBitsDoNotMatter) {
    // The same key with every parity bit flipped.
    EXPECT_EQ(EncryptBlocks("0022446688AACCEE", "Now is the time for all "),
              FromHex("3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"));
}

TEST(Des, FrameIsPlainLengthThenZeroFilledBlocks) {
    rda::DesKey key(FromHex("0123456789ABCDEF"));
    // Three whole blocks: the published cipher text behind the length 24.
    EXPECT_EQ(
        rda::DesEncryptFrame(key, "Now is the time for all "),
        std::string("\x18\0\0\0", 4) + FromHex("3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"));

    // 13 bytes: 4 + 16, the second block zero-filled before encryption.
    const std::string body = "Now is the ti";
    const std::string frame = rda::DesEncryptFrame(key, body);
    ASSERT_EQ(frame.size(), 4u + 16u);
    EXPECT_EQ(frame.substr(0, 4), std::string("\x0d\0\0\0", 4));
    EXPECT_EQ(frame.substr(4, 8), FromHex("3FA40E8A984D4815"));
    std::string block2(8, '\0');
    key.DecryptBlocks(frame.data() + 12, block2.data(), 8);
    EXPECT_EQ(block2, std::string("he ti\0\0\0", 8));
    EXPECT_EQ(rda::DesDecryptFrame(key, frame), body);

    EXPECT_EQ(rda::DesEncryptFrame(key, ""), std::string(4, '\0'));
    EXPECT_EQ(rda::DesDecryptFrame(key, std::string(4, '\0')), "");
}

TEST(Des, MalformedFramesAreRefused) {
    rda::DesKey key("secret");
    const std::string good = rda::DesEncryptFrame(key, "13 bytes body");
    std::string longer = good;
    longer[0] = 17;  // claims more plain bytes than the two blocks hold
    std::string negative = good;
    negative[3] = static_cast<char>(0x80);
    for (const std::string& bad : {std::string(21, 'x'), good.substr(0, 3),
                                   good.substr(0, good.size() - 1), longer, negative}) {
        try {
            rda::DesDecryptFrame(key, bad);
            ADD_FAILURE() << "accepted " << bad.size() << " bytes";
        } catch (const EDESError& e) {
            EXPECT_EQ(e.Message(), "Invalid buffer size for decryption");
        }
    }
}

TEST(Des, KeyTextIsCutAtEightAndZeroFilled) {
    const std::string body = "sixteen byte msg";
    auto enc = [&](const std::string& keyText) {
        return rda::DesEncryptFrame(rda::DesKey(keyText), body);
    };
    EXPECT_EQ(enc("ABCDEFGHIJ"), enc("ABCDEFGH"));
    // H and I differ only in the parity bit, so compare against J.
    EXPECT_EQ(enc("ABCDEFGHIJ"), enc("ABCDEFGI"));
    EXPECT_NE(enc("ABCDEFGHIJ"), enc("ABCDEFGJ"));
    EXPECT_EQ(enc("abc"), enc(std::string("abc\0\0\0\0\0", 8)));
    EXPECT_NE(enc("abc"), enc("abcd"));
    // The zero-filled short key is the key the published schedule builds from those bytes.
    EXPECT_EQ(enc("abc").substr(4, 8), EncryptBlocks("6162630000000000", "sixteen "));
}

}  // namespace
