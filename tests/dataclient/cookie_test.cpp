/*
 * Checks the two cookie record forms. EncodeLogin builds a 34-byte record with the user name and
 * password cut to fixed fields and zero-filled. EncodeShort builds a 7-byte record that carries a
 * signed cookie id. Decode reads either form back and returns how many bytes it consumed, or 0 for
 * a record it cannot take.
 */
#include <gtest/gtest.h>

#include <string>

#include "dataclient/cookie_record.h"

namespace {

TEST(CookieRecord, LoginFormCutsNamesAndZeroFillsTheRest) {
    // After the 7-byte header, each field is a length byte followed by its text: the name is cut
    // to 15 characters (0x0f) and the password to 10 (0x0a).
    const std::string rec = TRdaCookieRecord::EncodeLogin("ABCDEFGHIJKLMNOPQRST", "0123456789abc");
    const std::string expected = std::string("\x22\x00\x01\x00\x00\x00\x00", 7) + "\x0f" +
                                 "ABCDEFGHIJKLMNO" + "\x0a" + "0123456789";
    EXPECT_EQ(rec, expected);

    const std::string shortNames = TRdaCookieRecord::EncodeLogin("QORVA", "");
    // 7 header bytes, plus 1 + 15 for the name, plus 1 + 10 for the password, gives 34.
    ASSERT_EQ(shortNames.size(), 34u);
    EXPECT_EQ(shortNames.substr(7),
              std::string("\x05QORVA", 6) + std::string(10, '\0') + std::string(11, '\0'));
}

TEST(CookieRecord, ShortForm) {
    // The id fills the last four bytes little-endian: 1234 is 0x04D2, so d2 04 00 00, and -2 is
    // stored in two's complement.
    EXPECT_EQ(TRdaCookieRecord::EncodeShort(1234), std::string("\x07\x00\x00\xd2\x04\x00\x00", 7));
    EXPECT_EQ(TRdaCookieRecord::EncodeShort(-2), std::string("\x07\x00\x00\xfe\xff\xff\xff", 7));
}

TEST(CookieRecord, DecodeReadsEitherFormByItsSize) {
    TRdaCookieRecord r;
    const std::string login = TRdaCookieRecord::EncodeLogin("user", "pw") + "body";
    // Only the record's 34 bytes are consumed, so the trailing "body" is left to the caller.
    ASSERT_EQ(TRdaCookieRecord::Decode(login, r), 34u);
    EXPECT_TRUE(r.Login);
    EXPECT_EQ(r.CookieId, 0);
    EXPECT_EQ(r.UserName, "user");
    EXPECT_EQ(r.Password, "pw");

    ASSERT_EQ(TRdaCookieRecord::Decode(TRdaCookieRecord::EncodeShort(77) + "x", r), 7u);
    EXPECT_FALSE(r.Login);
    EXPECT_EQ(r.CookieId, 77);
    EXPECT_EQ(r.UserName, "");

    // Incomplete or unknown records are not taken.
    EXPECT_EQ(TRdaCookieRecord::Decode(login.substr(0, 33), r), 0u);
    EXPECT_EQ(TRdaCookieRecord::Decode(std::string("\x07\x00\x00\x01", 4), r), 0u);
    // A full 8 bytes starting with 0x08 is still refused, since only the two known forms are
    // taken.
    EXPECT_EQ(TRdaCookieRecord::Decode(std::string("\x08\x00\x00\x01\x00\x00\x00\x00", 8), r), 0u);
    EXPECT_EQ(TRdaCookieRecord::Decode("", r), 0u);

    // A length byte that overstates its field is held to the field's size.
    std::string lying = TRdaCookieRecord::EncodeLogin("user", "pw");
    // Index 7 is the name's length byte and index 23 the password's (7 + 1 + 15).
    lying[7] = static_cast<char>(200);
    lying[23] = static_cast<char>(200);
    ASSERT_EQ(TRdaCookieRecord::Decode(lying, r), 34u);
    EXPECT_EQ(r.UserName.size(), 15u);
    EXPECT_EQ(r.Password.size(), 10u);
}

}  // namespace
