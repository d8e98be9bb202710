/*
 * Writes files the server sends in segments. Each segment is a param list with LocalFileName,
 * Data, FileSize and Finished items. Write resolves the name under the current folder, starts or
 * appends to the file, and returns running figures. currentName_ and currentSize_ carry one file
 * across calls.
 */
#include "dataclient/file_segments.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dataclient/param_list.h"
#include "platform/exception.h"
#include "platform/process_env.h"

namespace {

std::filesystem::path SafeLocalPath(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    // Backslashes count as separators. An empty name, one starting with a slash, or one with a
    // drive letter such as "C:" is refused, and so, below, is any ".." part.
    if (name.empty() || name.front() == '/' || (name.size() >= 2 && name[1] == ':')) {
        throw Exception("Refused a file from the server with an unsafe name: " + name);
    }
    std::filesystem::path path(name);
    for (const auto& part : path) {
        if (part == "..")
            throw Exception("Refused a file from the server with an unsafe name: " + name);
    }
    return std::filesystem::path(platform::CurrentFolder()) / path;
}

}  // namespace

TRdaFileSegments::Progress TRdaFileSegments::Write(const TRdaParamList& segment) {
    Progress progress;
    if (auto* item = segment.FindParam("LocalFileName")) progress.localFileName = item->AsString();
    const std::string& name = progress.localFileName;
    const std::filesystem::path path = SafeLocalPath(name);
    // A name other than the last one truncates and restarts the count; the same name appends, so
    // segments of 100 and 50 bytes give receivedSize 100, then 150.
    const bool first = name != currentName_;
    if (first) {
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        currentName_ = name;
        currentSize_ = 0;
    }
    std::string data;
    if (auto* item = segment.FindParam("Data")) data = item->AsString();
    {
        std::ofstream out(
            path, first ? std::ios::binary | std::ios::trunc : std::ios::binary | std::ios::app);
        if (!out) throw Exception("Cannot create the file " + path.string());
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) throw Exception("Cannot write the file " + path.string());
    }
    currentSize_ += static_cast<std::int64_t>(data.size());
    progress.segmentSize = static_cast<std::int64_t>(data.size());
    progress.receivedSize = currentSize_;
    if (auto* item = segment.FindParam("FileSize")) progress.fileSize = item->AsLargeInt();
    auto* finished = segment.FindParam("Finished");
    if (finished && finished->AsBoolean()) {
        // Clearing the name makes a later file of the same name start afresh rather than append.
        currentName_.clear();
        currentSize_ = 0;
        progress.finished = true;
    }
    return progress;
}
