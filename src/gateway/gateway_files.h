#pragma once
// The files rda-gateway serves by GET from one folder (--files DIR), as the web servers of the
// installer's modules do: a backslash in the request path is a folder separator, so
// "Extranet\WebTolm.exe" is DIR/Extranet/WebTolm.exe. Nothing outside the folder is ever
// served: no "." or ".." segment, and no symbolic link that leads out of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// The path below the folder that a decoded request path names: separators "/" and "\",
// empty segments dropped. Nullopt for a "." or ".." segment, a NUL byte, or no name at all.
std::optional<std::string> GatewayRelativePath(std::string_view requestPath);

// An open regular file, ready to be streamed; closes itself.
class GatewayFile {
  public:
    GatewayFile(int fd, std::int64_t size, std::int64_t modifiedNs)
        : fd_(fd), size_(size), modifiedNs_(modifiedNs) {}
    ~GatewayFile();
    GatewayFile(const GatewayFile&) = delete;
    GatewayFile& operator=(const GatewayFile&) = delete;

    std::int64_t Size() const { return size_; }
    // The modification time when opened, in nanoseconds since 1970 UTC: with the size, what
    // tells one version of the file from the next (entity tag, Last-Modified).
    std::int64_t ModifiedNs() const { return modifiedNs_; }
    // The open file, for sending it straight from the file (it stays owned here).
    int Descriptor() const { return fd_; }
    // Up to length bytes from offset into buffer; the count read, 0 at the end, -1 on error.
    long ReadAt(std::int64_t offset, char* buffer, std::size_t length) const;

  private:
    int fd_;
    std::int64_t size_;
    std::int64_t modifiedNs_;
};

// Opens the regular file below folder that requestPath names. Nullopt when there is none, or
// when its real path (symbolic links resolved) lies outside the folder's real path.
std::unique_ptr<GatewayFile> OpenGatewayFile(const std::string& folder,
                                             std::string_view requestPath);

}  // namespace server
