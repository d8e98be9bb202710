#pragma once
// The folder and the name of a file path, as the file layer needs them to put a temporary
// file beside its target: "a/b/c" is "a/b" and "c"; a bare name's folder is ".", and a file
// in the root's is "/".
#include <string>

namespace platform {

inline std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

inline std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
