#pragma once
// The cookie record of the web-server route. Outgoing from the client it is the 34-byte login
// form while no cookie id is known, else the 7-byte form; replies always carry the 7-byte
// form. Packed, little-endian:
//   34-byte form: size int16 = 34, login flag 1, cookie id int32 = 0,
//                 user name (length byte 0..15 + 15 bytes), password (length byte 0..10 + 10)
//   7-byte form:  size int16 = 7, login flag 0, cookie id int32
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TRdaCookieRecord {
    static constexpr std::size_t kLoginSize = 34;
    static constexpr std::size_t kShortSize = 7;
    static constexpr std::size_t kMaxUserName = 15;
    static constexpr std::size_t kMaxPassword = 10;

    bool Login = false;
    std::int32_t CookieId = 0;
    std::string UserName;  // login form only
    std::string Password;  // login form only

    // The 34-byte form; the user name is cut at 15 and the password at 10 characters, and
    // the bytes after the counted characters are zero.
    static std::string EncodeLogin(std::string_view userName, std::string_view password);
    // The 7-byte form.
    static std::string EncodeShort(std::int32_t cookieId);

    // Reads a record from the front of `data` by its size field (the server's side, after
    // decryption). Returns the bytes it took, or 0 when `data` does not start with a
    // complete 7- or 34-byte record.
    static std::size_t Decode(std::string_view data, TRdaCookieRecord& out);
};
