// The update key of the installer's programs: CSIU_UPDATE_KEY names the file that holds it.
#include "app/update_key_setting.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "dataclient/client_socket.h"

namespace {

const char kPem[] =
    "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
    "-----END PUBLIC KEY-----\n";

class UpdateKeySettingTest : public ::testing::Test {
  protected:
    // Runs after each test so that a variable set inside one test never reaches the next.
    void TearDown() override { ::unsetenv(installer::kUpdateKeyVariable); }

    std::string File(const std::string& name, const std::string& text) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(UpdateKeySettingTest, TheVariableNamesTheKeyFileAndABadOneIsRefusedWithItsName) {
    TRdaClientSocket socket;
    ::unsetenv(installer::kUpdateKeyVariable);
    // With the variable unset there is nothing to report, and applying the setting leaves the
    // socket without an update key.
    EXPECT_EQ(installer::UpdateKeySettingProblem(), "");
    installer::ApplyUpdateKey(socket);
    EXPECT_EQ(socket.UpdatePublicKey(), "");
    ::setenv(installer::kUpdateKeyVariable, "", 1);
    EXPECT_EQ(installer::UpdateKeySettingProblem(), "");

    const std::string good = File("good.pem", kPem);
    ::setenv(installer::kUpdateKeyVariable, good.c_str(), 1);
    EXPECT_EQ(installer::UpdateKeySettingProblem(), "");
    installer::ApplyUpdateKey(socket);
    EXPECT_EQ(socket.UpdatePublicKey(), kPem);

    const std::string missing = dir_.filePath("missing.pem").toStdString();
    const std::string junk = File("junk.pem", "ssh-ed25519 AAAA");
    // Three refusals: a path that does not exist, a readable file whose text is no key, and the
    // temporary folder itself.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {missing, "the key file cannot be read"},
        {junk, "The update key must be a PEM public key or 64 hexadecimal digits."},
        {dir_.path().toStdString(), "the key file cannot be read"},
    };
    for (const auto& [file, why] : refused) {
        ::setenv(installer::kUpdateKeyVariable, file.c_str(), 1);
        EXPECT_EQ(installer::UpdateKeySettingProblem(),
                  "CSIU_UPDATE_KEY=\"" + file + "\" cannot be used: " + why);
        // Applying a refused setting throws before the socket's key changes.
        EXPECT_THROW(installer::ApplyUpdateKey(socket), installer::EUpdateKeySetting);
        EXPECT_EQ(socket.UpdatePublicKey(), kPem) << "the key in force stays";
    }
}

}  // namespace
