// The installer's TLS settings: the environment, else the [TLS] section of the program's INI
// file, else off; a value that cannot be used is refused with where it came from.
#include "app/tls_setting.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process_env.h"
#include "support/scoped_environment.h"

namespace {

TEST(TlsSettingTest, TheEnvironmentThenTheIniFileThenOff) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    const std::string ca = dir + "/ca.pem";
    // The CA file must exist for the "environment" and "INI file" cases to be accepted;
    // missing.pem is never created, so that case is refused as unreadable.
    std::ofstream(ca) << "not read here\n";
    const std::string program = dir + "/TolmInstall";
    // Names the running program dir/TolmInstall, which is why the INI file written below is
    // dir/TolmInstall.ini and the refusal names TolmInstall.ini.
    platform::ScopedProgramIdentity identity(program, {program});
    struct Case {
        const char* name;
        std::optional<std::string> tls, tlsCa;  // the variables; nullopt: empty
        std::string ini;                        // the INI file's text
        // An empty brace value is the settings when TLS is off, as in "nothing set" and
        // "environment over INI".
        TRdaTlsSettings expected;
        std::string problem;  // a part of the refusal; empty: none
    };
    const std::string badCa = dir + "/missing.pem";
    const std::vector<Case> cases = {
        {"nothing set", std::nullopt, std::nullopt, "", {}, ""},
        {"environment", "verify-full", ca, "", {TRdaTlsMode::kVerifyFull, ca}, ""},
        {"INI file",
         std::nullopt,
         std::nullopt,
         "[TLS]\nMode=require\nCAFile=" + ca + "\n",
         {TRdaTlsMode::kRequire, ca},
         ""},
        {"environment over INI", "off", std::nullopt, "[TLS]\nMode=require\n", {}, ""},
        {"bad mode",
         "on",
         std::nullopt,
         "",
         {},
         "CSIU_TLS=\"on\" cannot be used: expected off, "
         "require or verify-full"},
        {"bad INI mode",
         std::nullopt,
         std::nullopt,
         "[TLS]\nMode=verify\n",
         {},
         "TolmInstall.ini [TLS] Mode=\"verify\" cannot be used"},
        {"missing CA file",
         "verify-full",
         badCa,
         "",
         {},
         "CSIU_TLS_CA=\"" + badCa + "\" cannot be used: the file " + badCa + " cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for every case, so a [TLS] section from an earlier case never carries over
        // when ini is empty.
        std::ofstream(dir + "/TolmInstall.ini") << c.ini;
        // An empty variable must count as unset for the INI case to fall through to the file.
        testsupport::ScopedVariable tls(installer::kTlsVariable, c.tls.value_or(""));
        testsupport::ScopedVariable tlsCa(installer::kTlsCaVariable, c.tlsCa.value_or(""));
        // The problem is read as text first; ConfiguredTls is expected to throw only when this
        // text is non-empty.
        const std::string problem = installer::TlsSettingProblem();
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(installer::ConfiguredTls(), c.expected);
        } else {
            // Only a part is matched, since the refusal carries more text, e.g. the bad INI mode
            // case gives just its opening.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            EXPECT_THROW(installer::ConfiguredTls(), installer::ETlsSetting);
        }
    }
}

}  // namespace
