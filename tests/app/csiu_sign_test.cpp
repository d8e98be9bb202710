// csiu-sign run as a user would: a key pair, a signed module, the check of the three files, the
// same signatures as the openssl command line makes and checks, and each refusal with its
// reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/cli_run.h"
#include "support/file_bytes.h"
#include "support/qt_app.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CliRun;
using testsupport::ReadAll;

std::string ProgramPath(const char* name) {
    auto self = fs::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "src" / name).string();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class CsiuSignTest : public ::testing::Test {
  public:
    void SetUp() override {
        testsupport::EnsureCoreApplication();
        ASSERT_TRUE(fs::exists(ProgramPath("csiu-sign"))) << "build csiu-sign first";
        ASSERT_TRUE(dir_.isValid());
    }
    std::string In(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    CliRun Sign(const QStringList& arguments) {
        return testsupport::RunProgram(ProgramPath("csiu-sign"), arguments,
                                       QProcessEnvironment::systemEnvironment(), dir_.path(),
                                       30000);
    }
    CliRun Run(const QString& program, const QStringList& arguments) {
        return testsupport::RunProgram(program.toStdString(), arguments,
                                       QProcessEnvironment::systemEnvironment(), dir_.path(),
                                       30000);
    }
    // A key pair and Tolm.exe signed with it as version 4.
    void MakeSignedModule(const std::string& module = "module bytes\n") {
        ASSERT_EQ(Sign({"keygen", "private.pem", "public.pem"}).exitCode, 0);
        WriteAll(In("Tolm.exe"), module);
        const CliRun signed_ = Sign({"sign", "--key", "private.pem", "--version", "4", "Tolm.exe"});
        ASSERT_EQ(signed_.exitCode, 0) << signed_.err;
    }
    QTemporaryDir dir_;
};

TEST_F(CsiuSignTest, KeygenSignAndVerifyAgreeWithEachOtherAndWithOpenssl) {
    MakeSignedModule();
    struct stat info {};
    ASSERT_EQ(::stat(In("private.pem").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadAll(In("private.pem")).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);

    const CliRun verified = Sign({"verify", "--key", "public.pem", "Tolm.exe"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_NE(verified.out.find("manifest, signature and module agree (version 4"),
              std::string::npos)
        << verified.out;
    const std::string manifest = ReadAll(In("Tolm.exe.manifest"));
    EXPECT_NE(manifest.find("file: Tolm.exe\nlength: 13\n"), std::string::npos) << manifest;
    EXPECT_EQ(ReadAll(In("Tolm.exe.manifest.sig")).size(), 64u);

    // openssl reads both keys and checks the signature; its own signature is the same bytes
    // (Ed25519 signatures are deterministic).
    const CliRun pub = Run("openssl", {"pkey", "-in", "private.pem", "-pubout"});
    ASSERT_EQ(pub.exitCode, 0) << pub.err;
    EXPECT_EQ(pub.out, ReadAll(In("public.pem")));
    const CliRun check =
        Run("openssl", {"pkeyutl", "-verify", "-pubin", "-inkey", "public.pem", "-rawin", "-in",
                        "Tolm.exe.manifest", "-sigfile", "Tolm.exe.manifest.sig"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const CliRun again = Run("openssl", {"pkeyutl", "-sign", "-inkey", "private.pem", "-rawin",
                                         "-in", "Tolm.exe.manifest", "-out", "openssl.sig"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadAll(In("openssl.sig")), ReadAll(In("Tolm.exe.manifest.sig")));

    // A key openssl made signs for csiu-sign too.
    ASSERT_EQ(Run("openssl", {"genpkey", "-algorithm", "ed25519", "-out", "ossl.pem"}).exitCode, 0);
    ASSERT_EQ(Run("openssl", {"pkey", "-in", "ossl.pem", "-pubout", "-out", "ossl.pub"}).exitCode,
              0);
    ASSERT_EQ(Sign({"sign", "--key", "ossl.pem", "--version", "5", "Tolm.exe"}).exitCode, 0);
    EXPECT_EQ(Sign({"verify", "--key", "ossl.pub", "Tolm.exe"}).exitCode, 0);
}

TEST_F(CsiuSignTest, VerifyRefusesEveryChangeWithTheCheckThatFailed) {
    struct Case {
        const char* what;
        std::function<void(CsiuSignTest&)> change;
        const char* says;
    } cases[] = {
        {"module changed", [](CsiuSignTest& t) { WriteAll(t.In("Tolm.exe"), "module byteS\n"); },
         "publisher check \"SHA-256\""},
        {"module longer", [](CsiuSignTest& t) { WriteAll(t.In("Tolm.exe"), "module bytes\n!"); },
         "publisher check \"length\""},
        {"manifest changed",
         [](CsiuSignTest& t) {
             std::string m = ReadAll(t.In("Tolm.exe.manifest"));
             m.replace(m.find("version: 4"), 10, "version: 9");
             WriteAll(t.In("Tolm.exe.manifest"), m);
         },
         "publisher check \"signature\""},
        {"another key",
         [](CsiuSignTest& t) {
             ASSERT_EQ(t.Sign({"keygen", "other.pem", "other.pub"}).exitCode, 0);
             fs::copy_file(t.In("other.pub"), t.In("public.pem"),
                           fs::copy_options::overwrite_existing);
         },
         "publisher check \"signature\""},
        {"signature missing", [](CsiuSignTest& t) { fs::remove(t.In("Tolm.exe.manifest.sig")); },
         "Tolm.exe.manifest.sig cannot be read"},
        {"manifest missing", [](CsiuSignTest& t) { fs::remove(t.In("Tolm.exe.manifest")); },
         "Tolm.exe.manifest cannot be read"},
        {"module missing", [](CsiuSignTest& t) { fs::remove(t.In("Tolm.exe")); },
         "Tolm.exe cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"private.pem", "public.pem", "other.pem", "other.pub", "Tolm.exe",
                                 "Tolm.exe.manifest", "Tolm.exe.manifest.sig"}) {
            fs::remove(In(name));
        }
        MakeSignedModule();
        c.change(*this);
        const CliRun run = Sign({"verify", "--key", "public.pem", "Tolm.exe"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

TEST_F(CsiuSignTest, BadUsageAndExistingKeysAreRefused) {
    ASSERT_EQ(Sign({"keygen", "private.pem", "public.pem"}).exitCode, 0);
    const std::string before = ReadAll(In("private.pem"));
    const CliRun again = Sign({"keygen", "private.pem", "new.pem"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("private.pem exists; a key is never overwritten"), std::string::npos)
        << again.err;
    EXPECT_EQ(ReadAll(In("private.pem")), before);
    EXPECT_FALSE(fs::exists(In("new.pem")));
    WriteAll(In("Tolm.exe"), "x");
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {{}, 2, "no command given"},
        {{"shred"}, 2, "unknown command: shred"},
        {{"keygen", "only-one.pem"}, 2, "keygen needs PRIVATE and PUBLIC"},
        {{"sign", "--key", "private.pem", "Tolm.exe"}, 2, "sign needs --version N"},
        {{"sign", "--key", "private.pem", "--version", "-3", "Tolm.exe"},
         2,
         "bad value for --version"},
        {{"sign", "--key", "private.pem", "--version", "1", "--expires-days", "0", "Tolm.exe"},
         2,
         "bad value for --expires-days"},
        {{"sign", "--key", "public.pem", "--version", "1", "Tolm.exe"},
         1,
         "not a PEM \"PRIVATE KEY\" block"},
        {{"verify", "--key", "private.pem", "Tolm.exe"}, 1, "holds no Ed25519 public key"},
        {{"sign", "--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliRun run = Sign(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(In("Tolm.exe.manifest")));
}

}  // namespace
