#pragma once
// GetCompanyCode: the company code the installer was started for, from its command line or its
// own file name.
#include <string>

namespace installer {

// The program name that prefixes a company code in the program's file name.
inline constexpr char kProgramName[] = "TOLMINSTALL";

// The first argument, in upper case and cut at ".INI" ("TCP" counts as none); without one, the
// code in the program's file name (see CompanyCodeFromProgramFile); otherwise empty.
std::string GetCompanyCode(const std::string& programName);

// Whether the program was started with a first argument (even an empty one).
bool HasFirstArgument();

}  // namespace installer
