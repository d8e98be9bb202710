/*
 * Tests INI handling at two levels: text functions working on strings, and file functions that
 * read and rewrite a file in a temporary folder. The text functions are FindValue, SetValue and
 * ParseInteger. kSample is shared by both levels, and file writes are checked to produce exactly
 * what SetValue gives for the same text. Reads of a missing file or a non-integer value fall back
 * to the default. A write that fails must leave the old file and no stray file behind.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ini_text.h"
#include "support/file_bytes.h"

namespace {

namespace ini = platform::ini;

using testsupport::ReadAll;
using testsupport::WriteAll;

// The lines use CRLF breaks. [Other] repeats the key VynServerPort to check section scoping. The
// host line is indented and padded to check trimming, the quotes keep inner blanks, and Bad is not
// an integer.
const std::string kSample =
    "; installer settings\r\n"
    "[Other]\r\n"
    "VynServerPort=1\r\n"
    "\r\n"
    "[VynServer]\r\n"
    "  VynServerHost = data.example.com  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "; a comment about the port\r\n"
    "VynServerPort=9399\r\n"
    "Bad=12abc\r\n"
    "\r\n"
    "[Tail]\r\n"
    "x=y\r\n";

TEST(IniText, FindsValuesByCaseInsensitiveNames) {
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    // Names match without regard to case. Blanks around keys and values are trimmed, and quotes
    // are removed while the blanks inside them are kept. A missing section or key gives nullopt.
    const Case cases[] = {
        {"VynServer", "VynServerHost", "data.example.com"},
        {"VYNSERVER", "vynserverhost", "data.example.com"},
        {"vynserver", "VynServerPort", "9399"},  // not the key of the same name in [Other]
        {"VynServer", "Quoted", "  spaced  "},
        {"VynServer", "Missing", std::nullopt},
        {"Missing", "VynServerHost", std::nullopt},
        {"Tail", "x", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini::FindValue(kSample, c.section, c.key), c.value);
    }
}

TEST(IniText, SetValueKeepsEveryOtherLine) {
    // Replacing: only that line changes, key spelling and indentation stay.
    std::string replaced = ini::SetValue(kSample, "vynserver", "VYNSERVERHOST", "10.0.0.9");
    std::string expected = kSample;
    expected.replace(expected.find("  VynServerHost = data.example.com  "),
                     std::string("  VynServerHost = data.example.com  ").size(),
                     "  VynServerHost=10.0.0.9");
    EXPECT_EQ(replaced, expected);

    // Adding a key: after the section's last key line, before the blank line.
    std::string added = ini::SetValue(kSample, "VynServer", "VynServerHostIP", "192.0.2.7");
    expected = kSample;
    // The new key goes after the last key of [VynServer], before the blank line in front of
    // [Tail], with the text's CRLF break.
    expected.insert(expected.find("\r\n[Tail]"), "VynServerHostIP=192.0.2.7\r\n");
    EXPECT_EQ(added, expected);

    // Adding a section: at the end, with the text's own line break.
    EXPECT_EQ(ini::SetValue("a=1\n", "New", "k", "v"), "a=1\n[New]\nk=v\n");
    EXPECT_EQ(ini::SetValue("[S]\nk=1", "S", "j", "2"), "[S]\nk=1\nj=2\n");
    EXPECT_EQ(ini::SetValue("", "S", "k", "v"), "[S]\r\nk=v\r\n");
}

TEST(IniText, ValueCannotInjectLines) {
    // CR and LF inside a value are each written as a blank, so the value reads back as "evil  [X]
    // k=v" and no [X] section appears.
    std::string text = ini::SetValue("", "VynServer", "VynServerHost", "evil\r\n[X]\r\nk=v");
    EXPECT_EQ(ini::FindValue(text, "X", "k"), std::nullopt);
    EXPECT_EQ(ini::FindValue(text, "VynServer", "VynServerHost"), "evil  [X]  k=v");
}

TEST(IniText, KeyAddedAfterAnUnterminatedLastLineStandsOnItsOwnLine) {
    // The last line ends without "\n", once plainly and once after a lone CR.
    for (std::string text : {std::string("[Main]\nHost=x"), std::string("[Main]\nHost=x\r")}) {
        std::string updated = platform::ini::SetValue(text, "Main", "Port", "9406");
        EXPECT_EQ(platform::ini::FindValue(updated, "Main", "Port"), "9406") << updated;
        EXPECT_EQ(platform::ini::FindValue(updated, "Main", "Host"), "x") << updated;
    }
    // A section header that ends the text after a lone CR.
    std::string updated = platform::ini::SetValue("[Main\r", "Main", "P", "t");
    EXPECT_EQ(platform::ini::FindValue(updated, "Main", "P"), "t");
}

TEST(IniText, ParseInteger) {
    // Surrounding blanks, a sign and a 0x hex prefix are accepted. The result must fit an int, so
    // 2147483648 and the 20-digit value fail, as do trailing letters, empty text and a sign or
    // prefix alone.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"9399", 9399},
        {" -12 ", -12},
        {"+7", 7},
        {"0x1F", 31},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"0x", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ini::ParseInteger(text), value);
    }
}

class IniFileTest : public ::testing::Test {
  protected:
    // Joins a name onto the temporary folder, which QTemporaryDir removes along with its contents
    // when the fixture is destroyed.
    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    QTemporaryDir dir_;
};

TEST_F(IniFileTest, RoundTripAndMissingFile) {
    const std::string file = Path("TolmInstall.ini");
    EXPECT_EQ(ini::ReadString(file, "VynServer", "VynServerHost", "dflt"), "dflt");
    EXPECT_EQ(ini::ReadInteger(file, "VynServer", "VynServerPort", 0), 0);
    EXPECT_FALSE(std::filesystem::exists(file));  // reading never creates the file

    ini::WriteString(file, "VynServer", "VynServerHost", "data.example.com");
    ini::WriteInteger(file, "VynServer", "VynServerPort", 9399);
    // Names differing only in case address the same key, so the value is replaced, and the file
    // ends with a single VynServerPort line.
    ini::WriteInteger(file, "vynserver", "VYNSERVERPORT", -5);
    EXPECT_EQ(ini::ReadString(file, "VYNSERVER", "vynserverhost"), "data.example.com");
    EXPECT_EQ(ini::ReadInteger(file, "VynServer", "VynServerPort", 0), -5);
    EXPECT_EQ(ReadAll(file),
              "[VynServer]\r\nVynServerHost=data.example.com\r\n"
              "VynServerPort=-5\r\n");
}

TEST_F(IniFileTest, WriteKeepsOtherContentAndNonIntegersReadAsDefault) {
    const std::string file = Path("keep.ini");
    WriteAll(file, kSample);
    // "12abc" fails ParseInteger, so the given default is returned.
    EXPECT_EQ(ini::ReadInteger(file, "VynServer", "Bad", 0), 0);
    EXPECT_EQ(ini::ReadInteger(file, "VynServer", "Bad", 42), 42);

    ini::WriteInteger(file, "VynServer", "VynServerPort", 8000);
    // The file-level write must produce the same bytes as SetValue applied to the same text.
    EXPECT_EQ(ReadAll(file), ini::SetValue(kSample, "VynServer", "VynServerPort", "8000"));
    EXPECT_EQ(ini::ReadInteger(file, "Other", "VynServerPort", 0), 1);
    EXPECT_EQ(ini::ReadString(file, "Tail", "x"), "y");
}

TEST_F(IniFileTest, FailedWriteLeavesOldFileIntact) {
    const std::string file = Path("atomic.ini");
    WriteAll(file, kSample);

    // A file size limit makes the write of the new text fail part-way, even for root (who
    // would ignore a read-only folder). SIGXFSZ would end the process; it is ignored so the
    // write returns EFBIG instead.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 4096 bytes is well below the roughly 100 KB that the new text would need.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    std::string message;
    try {
        ini::WriteString(file, "VynServer", "VynServerHost", std::string(100000, 'x'));
    } catch (const ini::EIniFileException& e) {
        raised = true;
        message = e.Message();
    }
    // The limit and the handler are restored right after the write and before the checks, so the
    // rest of the run does not keep the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    EXPECT_EQ(message, "Unable to write to " + file);
    EXPECT_EQ(ReadAll(file), kSample);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path().toStdString()),
                            std::filesystem::directory_iterator()),
              1);

    // A folder that does not exist: an error, and nothing is created.
    const std::string nowhere = Path("no/such/folder/x.ini");
    EXPECT_THROW(ini::WriteString(nowhere, "S", "k", "v"), ini::EIniFileException);
    // Not even the first missing parent folder may be created.
    EXPECT_FALSE(std::filesystem::exists(Path("no")));
}

}  // namespace
