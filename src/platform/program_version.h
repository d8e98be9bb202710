#pragma once
// The product's version, one for every program, from the build (csiu_version.h is generated from
// the project's version), and the `--version` every program answers.
#include <cstdio>
#include <cstring>

#include "csiu_version.h"

namespace platform {

inline constexpr char kProductVersion[] = CSIU_VERSION;

// With `--version` as the only argument: prints "PROGRAM VERSION" on standard output and
// returns true; the program then ends with exit code 0.
inline bool AnswerVersionRequest(int argc, char** argv, const char* program) {
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
    std::printf("%s %s\n", program, kProductVersion);
    return true;
}

}  // namespace platform
