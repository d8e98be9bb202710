/*
 * Checks the checksum helpers that guard a module install. FindSha256 picks one file's digest out
 * of text in the form sha256sum writes. Sha256 hashes input fed in pieces, and Sha256OfFile hashes
 * a file on disk. CheckModuleDigest compares two digests and throws EModuleChecksumError on a
 * mismatch. Every expected digest is compared as ToHex text against the known digest of "abc".
 */
#include "app/module_checksum.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace {

using namespace installer;

// sha256("abc")
const char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ModuleChecksumTest, FindsTheLineOfTheModuleInWhatSha256sumWrites) {
    // The cases cover a binary-mode star and CRLF ending, a module line after another file's line
    // with a folder before the name, a requested name with a backslash folder that still matches
    // the bare name, a name whose case differs, which is not found, and a list naming only other
    // files, which yields no value instead of throwing.
    const std::string other(64, '0');
    struct Case {
        std::string text;
        std::string file;
        bool found;
    } cases[] = {
        {std::string(kAbc) + "  Tolm.exe\n", "Tolm.exe", true},
        {std::string(kAbc) + " *Tolm.exe\r\n", "Tolm.exe", true},
        {other + "  WebTolm.exe\n" + kAbc + "  DEMO-VynModules/Tolm.exe", "Tolm.exe", true},
        {std::string(kAbc) + "  Tolm.exe\n", "Extranet\\Tolm.exe", true},
        {std::string(kAbc) + "  tolm.exe\n", "Tolm.exe", false},
        {other + "  WebTolm.exe\n", "Tolm.exe", false},
    };
    for (const auto& c : cases) {
        const auto digest = FindSha256(c.text, c.file);
        // ASSERT stops at the first wrong case, and streaming the text names which case it was.
        ASSERT_EQ(digest.has_value(), c.found) << c.text;
        if (digest) {
            EXPECT_EQ(ToHex(*digest), kAbc);
        }
    }
}

TEST(ModuleChecksumTest, TextWithoutAnyChecksumLineIsRefused) {
    // The texts are empty text, an HTML page, a digest one hex digit short, a digest with non-hex
    // letters, and a single space before the name. None holds a well-formed line, so each throws,
    // unlike a well-formed list that just lacks the file.
    const char* texts[] = {
        "",
        "<html>404 Not Found</html>\n",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a  Tolm.exe\n",
        "zz7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  Tolm.exe\n",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad Tolm.exe\n",
    };
    for (const char* text : texts) {
        EXPECT_THROW(FindSha256(text, "Tolm.exe"), EModuleChecksumError) << text;
    }
}

TEST(ModuleChecksumTest, DigestsOfPiecesAndFilesAndTheMismatchMessage) {
    Sha256 pieces;
    // Feeding "a" then "bc" must give the digest of "abc", so Update continues the running hash
    // rather than restarting it.
    pieces.Update("a");
    pieces.Update("bc");
    const Sha256Digest abc = pieces.Final();
    EXPECT_EQ(ToHex(abc), kAbc);

    QTemporaryDir dir;
    const std::string path = dir.filePath("Tolm.exe").toStdString();
    std::string big(700 * 1024, 'x');
    std::ofstream(path, std::ios::binary) << big;
    Sha256 whole;
    whole.Update(big);
    // The file's digest must equal that of the same bytes hashed in a single Update call.
    EXPECT_EQ(Sha256OfFile(path), whole.Final());
    EXPECT_THROW(Sha256OfFile(dir.filePath("missing").toStdString()), EModuleChecksumError);

    // Equal digests pass silently, and only a mismatch throws.
    EXPECT_NO_THROW(CheckModuleDigest("Tolm.exe", abc, abc));
    try {
        CheckModuleDigest("Tolm.exe", abc, Sha256OfFile(path));
        ADD_FAILURE() << "a different digest was accepted";
    } catch (const EModuleChecksumError& e) {
        // The mismatch message names the module, carries the hex of the second argument (here the
        // digest of "abc"), and says the old module stays.
        EXPECT_NE(e.Message().find("Tolm.exe does not match"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(kAbc), std::string::npos);
        EXPECT_NE(e.Message().find("The old module was kept."), std::string::npos);
    }
}

}  // namespace
