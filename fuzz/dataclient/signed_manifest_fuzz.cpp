// Signed manifests straight from the network, before their signature is believed: any bytes go
// through the parser without fault, and whatever it accepts is written back to exactly the same
// bytes (one manifest, one spelling) and read back to the same manifest.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "dataclient/signed_manifest.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    using namespace installer;
    const ManifestParse parsed = ParseModuleManifest(input);
    if (const auto* fault = std::get_if<ManifestFault>(&parsed)) {
        Check(!fault->reason.empty());
        return 0;
    }
    const ModuleManifest& manifest = std::get<ModuleManifest>(parsed);
    Check(input.size() <= kMaxManifestBytes);
    Check(IsManifestFileName(manifest.file));
    Check(manifest.length > 0 && manifest.version >= 0);
    Check(manifest.signedAt < manifest.expiresAt);
    const std::string written = WriteModuleManifest(manifest);
    Check(written == input);
    const ManifestParse again = ParseModuleManifest(written);
    Check(std::holds_alternative<ModuleManifest>(again) &&
          std::get<ModuleManifest>(again) == manifest);
    std::int64_t seconds = -1;
    Check(ParseUtcTime(UtcTimeText(manifest.expiresAt), seconds) && seconds == manifest.expiresAt);
    return 0;
}
