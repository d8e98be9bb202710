#include "app/download_progress.h"

#include <gtest/gtest.h>

namespace {

using namespace installer;

TEST(DownloadProgressTest, FtpShareIsWorkedOutOnTheCurrencySizeInExtendedPrecision) {
    struct Case {
        std::int64_t work, size, percent;
    } cases[] = {
        {32768, 3 * 32768, 33},
        {65536, 3 * 32768, 67},
        {98304, 3 * 32768, 100},
        {65536, 2 * 32768 + 100, 100},
        {32768, 2 * 32768 + 100, 50},
        // 87.5 exactly in extended precision, so the tie goes to the even 88; in double
        // precision the same steps give 87.4999... and 87.
        {7, 8, 88},
        // 162.50000000000000001 in extended precision: 163, where 13 / 8 * 100 would tie to 162.
        {13, 8, 163},
        {0, 8, 0},
        {5, 0, 0},
        // Sizes past 2 GiB.
        {3000000000LL, 6000000000LL, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FtpProgressPercent(c.work, SizeAsCurrency(c.size)), c.percent)
            << c.work << " of " << c.size;
    }
}

TEST(DownloadProgressTest, HttpShareRoundsTiesToEvenAndCanPassAHundred) {
    struct Case {
        std::int64_t length, received, percent;
    } cases[] = {
        {0, 5000, 0},     {5, 43, 860},    {40, 23, 58},      {40, 47, 117},
        {40, 49, 122},    {40, 51, 128},   {8, 1, 12},        {8, 3, 38},
        {1000, 999, 100}, {1000, 994, 99}, {1000, 1000, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpProgressPercent(c.length, c.received), c.percent)
            << c.received << " of " << c.length;
    }
}

TEST(DownloadProgressTest, StatusTexts) {
    EXPECT_EQ(DownloadingText("Tolm.exe"), "Downloading Tolm.exe");
    EXPECT_EQ(DownloadProgressText("Tolm.exe", 33), "Downloading Tolm.exe  33% Complete");
}

}  // namespace
