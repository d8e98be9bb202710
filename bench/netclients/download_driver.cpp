// bench-download: one download through the installer's clients, set up as the install sets
// them up (limits and resume), for timing beside curl.
//   bench-download ftp HOST PORT REMOTE_PATH LOCAL_FILE [--cut-at BYTES]  (anonymous passive FTP)
//   bench-download http HOST PORT PATH LOCAL_FILE [--cut-at BYTES]        (the plain HTTP GET)
// Exit 0 when the file was saved; the error's message and 1 otherwise. --cut-at breaks the
// download off once BYTES have arrived, keeping them for the next run to continue (exit 0 when
// it was broken off there).
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

#include "netclients/ftp_client.h"
#include "netclients/http_get_to_file.h"

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 8 && std::string(argv[6]) == "--cut-at")) {
        std::cerr << "usage: bench-download ftp|http HOST PORT PATH LOCAL_FILE [--cut-at BYTES]\n";
        return 2;
    }
    const std::int64_t cutAt = argc == 8 ? std::stoll(argv[7]) : -1;
    struct Cut {};
    const std::string kind = argv[1];
    const std::string host = argv[2];
    const int port = std::stoi(argv[3]);
    const std::string path = argv[4];
    const std::string local = argv[5];
    try {
        if (kind == "ftp") {
            TNetFTP ftp;
            ftp.SetHost(host);
            ftp.SetPort(port);
            ftp.SetPassive(true);
            ftp.SetUsername("anonymous");
            ftp.SetPassword("caller@remote");
            if (cutAt >= 0) {
                ftp.OnWork = [cutAt](TNetTCPConnection*, TWorkMode, std::int64_t position) {
                    if (position >= cutAt) throw Cut{};
                };
            }
            ftp.OpenConnection();
            if (ftp.QuerySize(path) <= 0) {
                std::cerr << "bench-download: " << path << " is not available\n";
                return 1;
            }
            ftp.Retrieve(path, local, true, false);
            ftp.SendQuit();
        } else if (kind == "http") {
            TDownloadProgressEvent cut;
            if (cutAt >= 0) {
                cut = [cutAt](TNetTCPConnection*, std::int64_t, std::int64_t received, bool&) {
                    if (received >= cutAt) throw Cut{};
                };
            }
            if (HttpGetToFile(host, path, local, cut, static_cast<std::uint16_t>(port),
                              HttpGetOptions{}) <= 0) {
                return 1;
            }
        } else {
            std::cerr << "bench-download: unknown kind " << kind << "\n";
            return 2;
        }
    } catch (const Cut&) {
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "bench-download: " << e.what() << "\n";
        return 1;
    }
    if (cutAt >= 0) {
        std::cerr << "bench-download: the download ended before " << cutAt << " bytes\n";
        return 1;
    }
    return 0;
}
