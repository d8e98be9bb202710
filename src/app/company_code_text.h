#pragma once
// The company code's text rules, as pure functions (no files, no command line), so they can be
// tested and fuzzed alone: where a code comes from (an argument, the program's file name, a
// typed entry), the address form HOST:PORT, and whether a code can name a file.
#include <string>
#include <string_view>

namespace installer {

// Upper case of the ASCII letters only; other bytes stay as they are (never the locale's).
std::string AsciiUpper(std::string_view text);

// The text before the first ".INI" (in upper case: callers pass upper-case codes), or the
// whole text: the argument acme.ini names the code ACME.
std::string CutAtIniSuffix(std::string_view code);

// The code the program's first argument names: upper case, cut at ".INI"; the argument "TCP"
// (any case) names none.
std::string CompanyCodeFromArgument(std::string_view argument);

// The code in the program's file name (without its folder): the name is cut at its first '.',
// and when it starts with programName (compared without regard to case), the code is the next
// up to 16 characters, in upper case. TolmInstallACME.exe with "TOLMINSTALL" gives ACME.
std::string CompanyCodeFromProgramFile(std::string_view fileName, std::string_view programName);

// The address form of a code: HOSTIP:PORT. When the code holds a colon, hostIp is the text
// before the first one and port the decimal integer after it; when that is not an integer,
// port is 0 and hostIp empty. Without a colon both stay empty / 0.
struct AddressForm {
    std::string hostIp;
    int port = 0;
};
AddressForm ParseAddressForm(std::string_view code);

// Whether CODE.ini can be opened as a file in the program's folder without leaving it: not
// empty, no path separator, no "..", no control character or NUL, none of the characters no
// file name may hold on the desktop platform (< > : " / \ | ? *), and short enough for a file
// name with ".ini" added. A code that fails is treated as having no INI file; it still goes
// to the directory, where it is only a quoted SQL text.
bool CodeCanNameAFile(std::string_view code);

}  // namespace installer
