#pragma once
// How the direct route protects its connection, as PostgreSQL's sslmode offers the choice:
//   off          the frames go as they always have (the default; byte for byte today's wire)
//   require      TLS, the server's certificate not checked: no one on the path reads or changes
//                the frames, though a server that only claims to be the one is not caught
//   verify-full  TLS, the certificate chains to CaFile (the system's store when empty) and names
//                the host name or IP address connected to
#include <optional>
#include <string>
#include <string_view>

enum class TRdaTlsMode { kOff, kRequire, kVerifyFull };

struct TRdaTlsSettings {
    TRdaTlsMode Mode = TRdaTlsMode::kOff;
    // PEM file of the certificate authorities verify-full trusts; empty: the system's.
    std::string CaFile;

    bool On() const { return Mode != TRdaTlsMode::kOff; }
    friend bool operator==(const TRdaTlsSettings&, const TRdaTlsSettings&) = default;
};

// "off", "require", "verify-full" (as written); nothing for any other text.
std::optional<TRdaTlsMode> ParseTlsMode(std::string_view text);
const char* TlsModeName(TRdaTlsMode mode);
