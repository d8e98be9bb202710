// bench-download: one download through the installer's clients, for timing beside curl.
//   bench-download ftp HOST PORT REMOTE_PATH LOCAL_FILE   (anonymous passive FTP)
//   bench-download http HOST PORT PATH LOCAL_FILE         (the plain HTTP GET)
// Exit 0 when the file was saved; the error's message and 1 otherwise.
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

#include "netclients/ftp_client.h"
#include "netclients/http_get_to_file.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: bench-download ftp|http HOST PORT PATH LOCAL_FILE\n";
        return 2;
    }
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
            ftp.OpenConnection();
            if (ftp.QuerySize(path) <= 0) {
                std::cerr << "bench-download: " << path << " is not available\n";
                return 1;
            }
            ftp.Retrieve(path, local, true, false);
            ftp.SendQuit();
        } else if (kind == "http") {
            if (HttpGetToFile(host, path, local, nullptr, static_cast<std::uint16_t>(port)) <= 0) {
                return 1;
            }
        } else {
            std::cerr << "bench-download: unknown kind " << kind << "\n";
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << "bench-download: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
