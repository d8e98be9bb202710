#pragma once
// The download percentages and texts the installer shows in its status bar.
#include <cstdint>
#include <string>

#include "dataclient/value_types.h"

namespace installer {

// The FTP download's byte share in per cent. The size is held as a currency value (the byte
// count times 10000), and the share is worked out on that stored value in extended precision:
// workCount / scaled * 100 * 10000, taken to the nearest integer, ties to the even one. 0 when
// the size is not positive.
std::int64_t FtpProgressPercent(std::int64_t workCount, Currency downloadSize);

// The HTTP download's share: received / contentLength * 100 in extended precision, nearest
// integer, ties to even; 0 while no length is known. received counts the response head too,
// so the figure can pass 100.
std::int64_t HttpProgressPercent(std::int64_t contentLength, std::int64_t received);

// "Downloading <file>"
std::string DownloadingText(const std::string& fileName);
// "Downloading <file>  <percent>% Complete"
std::string DownloadProgressText(const std::string& fileName, std::int64_t percent);

// A byte count as the currency value the FTP download keeps its size in.
inline Currency SizeAsCurrency(std::int64_t bytes) {
    return Currency{bytes * 10000};
}

}  // namespace installer
