// The signed manifest's text: the one canonical form is read back exactly, every other text is
// refused with a reason that names what is wrong.
#include "dataclient/signed_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using installer::ManifestFault;
using installer::ModuleManifest;
using installer::ParseModuleManifest;
using installer::WriteModuleManifest;

// Only its shape matters here: 64 lowercase hex digits, the form the sha256 line demands.
constexpr char kDigest[] = "a186deae8afd73101e53d29843dfd355a1ab35287e16ce91998f32f58117fe82";

// Builds the accepted manifest: a header line, then six "key: value" lines in a fixed order, each
// ending in a line feed. Each argument replaces one value verbatim, so a case can spoil just one
// field.
std::string Text(const std::string& file = "Tolm.exe", const std::string& length = "5000",
                 const std::string& sha = kDigest, const std::string& version = "3",
                 const std::string& signedAt = "2025-03-01T12:00:00Z",
                 const std::string& expires = "2026-03-01T12:00:00Z") {
    return std::string("csiu-module-manifest 1\nfile: ") + file + "\nlength: " + length +
           "\nsha256: " + sha + "\nversion: " + version + "\nsigned: " + signedAt +
           "\nexpires: " + expires + "\n";
}

// An accepted text returns "(accepted)", which contains none of the expected reasons, so a case
// that wrongly passes fails its find below.
std::string FaultOf(const std::string& text) {
    const auto parsed = ParseModuleManifest(text);
    const auto* fault = std::get_if<ManifestFault>(&parsed);
    return fault ? fault->reason : std::string("(accepted)");
}

TEST(ModuleManifestTest, TheCanonicalTextIsReadAndWrittenBackByteForByte) {
    const std::string text = Text();
    const auto parsed = ParseModuleManifest(text);
    ASSERT_TRUE(std::holds_alternative<ModuleManifest>(parsed)) << FaultOf(text);
    const ModuleManifest& m = std::get<ModuleManifest>(parsed);
    EXPECT_EQ(m.file, "Tolm.exe");
    EXPECT_EQ(m.length, 5000);
    // DigestText turns the stored digest back into lowercase hex for comparison with the line it
    // was read from.
    EXPECT_EQ(installer::DigestText(m.sha256), kDigest);
    EXPECT_EQ(m.version, 3);
    EXPECT_EQ(m.signedAt, 1740830400);  // date -u -d 2025-03-01T12:00:00Z +%s
    // 1772366400 - 1740830400 = 31536000 seconds, 365 whole days between the two stamps.
    EXPECT_EQ(m.expiresAt, 1772366400);
    // Writing the parsed manifest must give back the input byte for byte, so the writer emits
    // exactly the canonical form read above.
    EXPECT_EQ(WriteModuleManifest(m), text);
}

TEST(ModuleManifestTest, EveryOtherTextIsRefusedWithItsReason) {
    const std::string good = Text();
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"empty", "", "last line has no end"},
        {"no last line end", good.substr(0, good.size() - 1), "last line has no end"},
        {"CR LF lines", "csiu-module-manifest 1\r\n", "not printable ASCII"},
        {"another header", "csiu-module-manifest 2\n" + good.substr(good.find('\n') + 1),
         "line 1: the manifest does not start with"},
        {"unknown key", good + "comment: hi\n", "line 8: unknown key \"comment\""},
        {"repeated key", Text() + "expires: 2026-03-01T12:00:00Z\n",
         "line 8: the key \"expires\" repeats"},
        {"missing key", "csiu-module-manifest 1\nfile: Tolm.exe\nsha256: x\n",
         "line 3: the key \"length\" is missing here"},
        {"missing at the end", "csiu-module-manifest 1\nfile: Tolm.exe\n",
         "the key \"length\" is missing"},
        {"no blank after the colon", Text().replace(Text().find("file: "), 6, "file:"),
         "line 2: not of the form"},
        {"two blanks", Text(" Tolm.exe"), "the file name is not one plain path part"},
        {"a path", Text("../Tolm.exe"), "the file name is not one plain path part"},
        {"a hidden name", Text(".Tolm"), "the file name is not one plain path part"},
        {"leading zero", Text("Tolm.exe", "05000"), "the length is not a positive"},
        {"zero length", Text("Tolm.exe", "0"), "the length is not a positive"},
        {"signed length", Text("Tolm.exe", "+5000"), "the length is not a positive"},
        {"huge length", Text("Tolm.exe", "1234567890123456789"), "the length is not a positive"},
        {"upper-case digest", Text("Tolm.exe", "5000", std::string(64, 'A')),
         "the sha256 is not 64 lowercase"},
        {"short digest", Text("Tolm.exe", "5000", std::string(63, 'a')),
         "the sha256 is not 64 lowercase"},
        {"negative version", Text("Tolm.exe", "5000", kDigest, "-1"), "the version is not"},
        {"version with a leading zero", Text("Tolm.exe", "5000", kDigest, "07"),
         "the version is not"},
        {"no zone", Text("Tolm.exe", "5000", kDigest, "3", "2025-03-01T12:00:00"),
         "the signing time is not"},
        {"30 February", Text("Tolm.exe", "5000", kDigest, "3", "2024-02-30T12:00:00Z"),
         "the signing time is not"},
        {"hour 24", Text("Tolm.exe", "5000", kDigest, "3", "2025-03-01T24:00:00Z"),
         "the signing time is not"},
        {"before 1970", Text("Tolm.exe", "5000", kDigest, "3", "1969-12-31T23:59:59Z"),
         "the signing time is not"},
        {"expiry before signing",
         Text("Tolm.exe", "5000", kDigest, "3", "2025-03-01T12:00:00Z", "2025-03-01T12:00:00Z"),
         "expires before it was signed"},
        {"too long", Text() + std::string(installer::kMaxManifestBytes, 'x'), "longer than 4096"},
        {"a NUL byte", std::string("csiu-module-manifest 1\n\0", 24), "not printable ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reason = FaultOf(c.text);
        // Each case gives only a distinctive piece of the reason, so a substring match is enough.
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
    }
}

TEST(ModuleManifestTest, TimesReadBackAcrossLeapYearsAndTheirEdges) {
    struct Case {
        const char* text;
        std::int64_t seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2000-02-29T23:59:59Z", 951868799},
        {"2024-12-31T00:00:00Z", 1735603200},
        {"2100-03-01T00:00:00Z", 4107542400},
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    // The cases include a leap day in a year divisible by 400, the last second a four-digit year
    // can carry, and a century year, which is not a leap year, so its leap day is refused below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t seconds = -1;
        ASSERT_TRUE(installer::ParseUtcTime(c.text, seconds));
        EXPECT_EQ(seconds, c.seconds);
        // UtcTimeText is the inverse: each count of seconds is written back as the same text.
        EXPECT_EQ(installer::UtcTimeText(c.seconds), c.text);
    }
    std::int64_t seconds = 0;
    EXPECT_FALSE(installer::ParseUtcTime("2100-02-29T00:00:00Z", seconds));
    // The form is strict: a one-digit month or a trailing blank is refused.
    EXPECT_FALSE(installer::ParseUtcTime("2025-3-01T00:00:00Z ", seconds));
}

TEST(ModuleManifestTest, TheDigestOfBytesInMemoryIsTheirSha256) {
    // sha256sum of "abc" and of nothing.
    EXPECT_EQ(installer::DigestText(installer::Sha256Of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(installer::DigestText(installer::Sha256Of("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
