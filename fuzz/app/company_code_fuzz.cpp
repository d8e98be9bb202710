// Company codes and address forms from the command line, the program's file name, the dialog
// and the endpoint variables: any bytes go through every rule without fault, and each rule
// keeps its promise (a code that may name a file stays in the program's folder, an address
// form is the text around its first colon, an endpoint reads back as it was written, the
// directory query's quoted text gives back the code).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/company_code.h"
#include "app/company_code_text.h"
#include "app/fixed_endpoints.h"
#include "app/server_lookup.h"
#include "app/split_at.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool HasLowerAscii(const std::string& text) {
    for (char c : text) {
        if (c >= 'a' && c <= 'z') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    using namespace installer;

    std::string before = "?", after = "?";
    const bool split = SplitAt(input, ":", before, after);
    Check(split == (input.find(':') != std::string::npos));
    if (split) Check(before + ":" + after == input && before.find(':') == std::string::npos);

    const std::string code = CompanyCodeFromArgument(input);
    Check(!HasLowerAscii(code) && code.find(".INI") == std::string::npos && code != "TCP");
    Check(code.size() <= input.size());

    const std::string fromFile = CompanyCodeFromProgramFile(input, kProgramName);
    Check(fromFile.size() <= 16 && !HasLowerAscii(fromFile) &&
          fromFile.find('.') == std::string::npos);

    const AddressForm form = ParseAddressForm(input);
    if (form.port != 0 || !form.hostIp.empty()) {
        Check(split && form.hostIp == before);
    }

    if (CodeCanNameAFile(input)) {
        const std::filesystem::path folder = "/program/folder";
        const std::filesystem::path file = folder / (input + ".ini");
        Check(file.parent_path() == folder);
        Check(file.filename().string() == input + ".ini");
        Check(input.find('\0') == std::string::npos);
    }

    std::string problem;
    if (auto endpoint = ParseEndpoint(input, 9399, &problem)) {
        Check(problem.empty() && !endpoint->host.empty() && endpoint->host.size() <= 127);
        Check(endpoint->port >= 1 && endpoint->port <= 65535);
        Check(endpoint->host.find_first_of(": \t\r\n") == std::string::npos);
        if (!split) Check(endpoint->port == 9399 && endpoint->host == input);
        const std::string again = endpoint->host + ":" + std::to_string(endpoint->port);
        Check(ParseEndpoint(again, 1) == endpoint);
    } else {
        Check(!problem.empty());
    }

    const std::string condition = DirectoryQueryCondition(input);
    const std::string prefix = "Where VynCompanyCode = '";
    Check(condition.compare(0, prefix.size(), prefix) == 0 && condition.back() == '\'');
    std::string quoted = condition.substr(prefix.size(), condition.size() - prefix.size() - 1);
    std::string unquoted;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        unquoted += quoted[i];
        if (quoted[i] == '\'') {
            Check(i + 1 < quoted.size() && quoted[i + 1] == '\'');
            ++i;
        }
    }
    Check(unquoted == input);
    return 0;
}
