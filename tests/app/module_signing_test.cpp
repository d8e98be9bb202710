// The publisher's side: the manifest csiu-sign writes for a module's bytes.
#include "app/module_signing.h"

#include <gtest/gtest.h>

#include <variant>

#include "app/module_checksum.h"
#include "dataclient/signed_manifest.h"

namespace {

using installer::ModuleManifest;

TEST(ModuleManifestTest, TheManifestOfBytesSaysTheirLengthAndDigest) {
    const ModuleManifest m = installer::ManifestOf("Tolm.exe", "abc", 7, 100, 200);
    // sha256sum of "abc".
    EXPECT_EQ(installer::ToHex(m.sha256),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(m.length, 3);
    const auto parsed = installer::ParseModuleManifest(installer::WriteModuleManifest(m));
    ASSERT_TRUE(std::holds_alternative<ModuleManifest>(parsed));
    EXPECT_EQ(std::get<ModuleManifest>(parsed), m);
}

}  // namespace
