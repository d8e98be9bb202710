/*
 * Turns download byte counts into whole percentages, rounded half to even. The percentages feed
 * the "Downloading … % Complete" status text. A zero or negative FTP size and a zero HTTP length
 * both give 0.
 */
#include "app/download_progress.h"

#include <cfenv>
#include <cmath>

namespace installer {
namespace {

// Nearest integer, ties to the even one (the default rounding mode, set here in case a caller
// changed it).
std::int64_t RoundHalfEven(long double value) {
    // The caller's rounding mode is restored after the one rounding.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyintl(value);
    std::fesetround(previous);
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

std::int64_t FtpProgressPercent(std::int64_t workCount, Currency downloadSize) {
    if (downloadSize.scaled <= 0) return 0;
    long double share = static_cast<long double>(workCount);
    share /= static_cast<long double>(downloadSize.scaled);
    share *= 100;
    // The extra 10000 turns the result into a percentage of scaled / 10000. For example, workCount
    // 250 with scaled 10,000,000 gives 25.
    share *= 10000;
    return RoundHalfEven(share);
}

std::int64_t HttpProgressPercent(std::int64_t contentLength, std::int64_t received) {
    if (contentLength == 0) return 0;
    long double share = static_cast<long double>(received);
    share /= static_cast<long double>(contentLength);
    share *= 100;
    // For example, 1 of 8 bytes gives 12.5, which rounds to 12; 3 of 8 gives 37.5, which rounds to
    // 38.
    return RoundHalfEven(share);
}

std::string DownloadingText(const std::string& fileName) {
    return "Downloading " + fileName;
}

std::string DownloadProgressText(const std::string& fileName, std::int64_t percent) {
    return DownloadingText(fileName) + "  " + std::to_string(percent) + "% Complete";
}

}  // namespace installer
