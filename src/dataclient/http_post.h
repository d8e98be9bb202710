#pragma once
// TRdaHttpPost: one POST of the web-server route through the HTTP stack (libcurl), made per
// exchange. It holds the request and, afterwards, the reply body or an error text. Perform()
// runs the exchange on the calling thread; Start() runs it on a worker thread of its own, which
// is how the HTTP stack's carrier uses it so that the GUI thread keeps turning.
//
// Callbacks are called on the thread that performs the exchange; the carrier marshals them to
// the GUI thread itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dataclient/default_settings.h"
#include "dataclient/http_reply_reader.h"

class TRdaHttpPost {
  public:
    // A stage of the exchange (rda::HttpStage) with a detail text (the host or the
    // address it stands for, or empty).
    using StatusCallback = std::function<void(unsigned status, const std::string& info)>;
    // (expected body length, bytes received so far); (0, 0) once at the end.
    using ProgressCallback = std::function<void(std::int64_t expected, std::int64_t received)>;
    // A proxy asked for credentials (status 407) and refused those it had, if any. Fills them
    // (the user name comes in as the one last tried) and returns true to send the request again,
    // false to give up. May block until a user answers.
    using CredentialsCallback = std::function<bool(std::string& userName, std::string& password)>;

    static constexpr char kAgent[] = "Rda 2";
    static constexpr char kAcceptedType[] = "application/octet-stream";
    static constexpr int kHttpsPort = 443;

    TRdaHttpPost() = default;
    TRdaHttpPost(const TRdaHttpPost&) = delete;
    TRdaHttpPost& operator=(const TRdaHttpPost&) = delete;
    // Asks a running worker to stop and waits for it.
    ~TRdaHttpPost();

    // ---- the request ----
    std::string Server;
    // The web server's port; 0 means 80. Ignored with UseSSL, which always uses 443.
    int Port = rda::kDefaultWebPort;
    std::string Path;
    std::string Body;
    bool UseSSL = false;
    unsigned SSLOptions = 0;  // TRdaSSLOption bits
    // The stack's own time-outs: for the connect, and for a transfer that stays silent this
    // long (whole seconds for the silence, rounded up) or moves fewer bytes a second than
    // platform::kLowSpeedFloorBytesPerSecond, averaged over this long. 0: the stack's default
    // connect time-out, no bound on silence or speed. The carrier passes the socket's silence
    // bound for both.
    int ConnectTimeoutMs = rda::kDefaultSilenceTimeoutMs;
    int SilenceTimeoutMs = rda::kDefaultSilenceTimeoutMs;
    // The largest reply body taken; a larger one, announced or arriving, ends the exchange with
    // an error. The cap of the socket's own carrier: one frame of the largest size.
    std::uint64_t MaxBodyBytes = rda::HttpReplyReader::kMaxBody;
    // Offered to a proxy that asks for credentials, before OnProxyCredentials is asked, unless
    // credentials typed earlier in the run or the proxy setting's own come first; empty: none.
    std::string ProxyUserName;
    std::string ProxyPassword;
    StatusCallback OnStatus;
    ProgressCallback OnProgress;
    CredentialsCallback OnProxyCredentials;

    // ---- the outcome ----
    std::string ReplyBody;
    // Empty when the exchange succeeded.
    std::string ErrorText;
    int StatusCode = 0;
    // The proxy the request went through ("HOST:PORT"), empty when it went straight to the
    // web server. One decision for the whole route: platform/proxy_settings.h.
    std::string ProxyUsed;
    // The exchange ended at a proxy's 407 after credentials had been offered.
    bool ProxyCredentialsRefused = false;
    // The URL and port the stack really used.
    std::string EffectiveUrl;
    long UsedPort = 0;

    // The URL the request goes to.
    std::string Url() const;
    // Runs the exchange on this thread. Never throws: a failure becomes ErrorText.
    void Perform();
    // Runs Perform on a worker thread; onFinished runs on the worker when it is done.
    void Start(std::function<void()> onFinished);
    // Asks the exchange to stop at its next chance (the worker ends with an error text).
    void Terminate() { terminate_ = true; }
    bool TerminateRequested() const { return terminate_.load(); }
    // Waits for a started worker.
    void Join();

    // Process-wide connect-to entries "HOST:PORT:CONNECT-HOST:CONNECT-PORT" handed to the
    // stack: the request keeps its URL (and port 443 for HTTPS) while the connection goes
    // elsewhere. Lets tests observe the HTTPS port without a server on it.
    static void SetConnectTo(std::vector<std::string> entries);
    // Process-wide: a PEM file of certificates trusted instead of the system's authorities
    // (empty: the system's). Lets tests check each certificate option on its own.
    static void SetTrustedCertificates(std::string pemFile);

  private:
    void Run();

    std::atomic<bool> terminate_{false};
    std::thread worker_;
};
