/*
 * Makes a private folder under /tmp with a served "root" below it, both mode 0755 so another user
 * can read them. AddFile writes files below the root, while ReadLog reads files from the top
 * folder. The destructor deletes the whole tree, and errors there are ignored.
 */
#include "support/served_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

ServedFolder::ServedFolder() {
    char pattern[] = "/tmp/csiu_served_XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then holds the folder's name.
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
    fs::create_directory(Root());
    ::chmod(Root().c_str(), 0755);
}

ServedFolder::~ServedFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ServedFolder::AddFile(const std::string& relative, const std::string& bytes) const {
    const fs::path file = fs::path(Root()) / relative;
    // Walks from the file's folder up to, but not including, Root(). The first create_directories
    // makes every missing level, and each pass sets one level to 0755.
    for (fs::path folder = file.parent_path(); folder.string().size() > Root().size();
         folder = folder.parent_path()) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failed final flush also counts as a failure.
    if (!out) throw std::runtime_error("cannot write " + file.string());
    ::chmod(file.c_str(), 0644);
    return file.string();
}

std::string ServedFolder::ReadLog(const std::string& name) const {
    // If the file is missing, nothing is read and the result is empty.
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testsupport
