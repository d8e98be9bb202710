#pragma once
// A temporary folder that a server started by a test serves from, readable by the unprivileged
// user a server may switch to; removed with everything in it when the object goes.
#include <string>

namespace testsupport {

class ServedFolder {
  public:
    ServedFolder();
    ~ServedFolder();
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    // The folder itself (for configuration and logs) and the served tree below it.
    const std::string& Path() const { return path_; }
    std::string Root() const { return path_ + "/root"; }
    // Writes bytes to Root()/relative (folders made as needed, everything world-readable) and
    // returns the file's path.
    std::string AddFile(const std::string& relative, const std::string& bytes) const;
    // The text of a file in Path(), or empty.
    std::string ReadLog(const std::string& name) const;

  private:
    std::string path_;
};

}  // namespace testsupport
