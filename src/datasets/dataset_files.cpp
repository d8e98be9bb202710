// The file operations of TRdaCustomDataSet: the dataset stream written to or read from a file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "datasets/rda_dataset.h"
#include "platform/exception.h"

namespace {

// Writes to a temporary file beside the target and renames it over the target once complete,
// so a failed save never leaves a half-written file behind.
void WriteFileAtomically(const std::string& fileName, const std::string& bytes) {
    namespace fs = std::filesystem;
    const fs::path target(fileName);
    fs::path temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw Exception("Cannot create file \"" + fileName + "\"");
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw Exception("Cannot write file \"" + fileName + "\"");
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw Exception("Cannot write file \"" + fileName + "\"");
    }
}

bool ReadWholeFile(const std::string& fileName, std::string& bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) return false;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

void TRdaCustomDataSet::SaveToFile(const std::string& fileName) {
    TMemoryStream stream;
    SaveToStream(stream);
    WriteFileAtomically(fileName, stream.Bytes());
}

void TRdaCustomDataSet::LoadFromFile(const std::string& fileName) {
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes)) Error("Unable to load from " + fileName);
    TMemoryStream stream(std::move(bytes));
    LoadFromStream(stream);
}

void TRdaCustomDataSet::LoadFromFileWithFields(const std::string& fileName) {
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes)) Error("Unable to load from " + fileName);
    TMemoryStream stream(std::move(bytes));
    LoadFromStreamWithFields(stream);
    Refresh();
}
