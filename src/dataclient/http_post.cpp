#include "dataclient/http_post.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include "dataclient/http_reply_reader.h"
#include "dataclient/http_stage.h"
#include "dataclient/web_server.h"
#include "platform/ascii.h"
#include "platform/http_head.h"
#include "platform/low_speed_guard.h"
#include "platform/proxy_auth.h"
#include "platform/proxy_credentials.h"
#include "platform/proxy_settings.h"

namespace {

std::mutex& ConnectToMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::string>& ConnectToEntries() {
    static std::vector<std::string> entries;
    return entries;
}
std::string& TrustedCertificates() {
    static std::string file;
    return file;
}

// curl_global_init is not safe against other threads using curl; the first exchange runs it
// before any worker exists.
bool CurlReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void Append(Slist& list, const std::string& entry) {
    curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
    if (grown) {
        (void)list.release();
        list.reset(grown);
    }
}

// Everything the curl callbacks of one exchange share.
struct Transfer {
    TRdaHttpPost* post = nullptr;
    std::string body;
    std::int64_t contentLength = 0;
    int statusCode = 0;
    std::string reason;
    bool responseStarted = false;
    // The body went past MaxBodyBytes (the write callback refused it).
    bool bodyTooLarge = false;
    // When bytes last moved either way, and the count then; the exchange is given up when
    // nothing moves for SilenceTimeoutMs.
    std::chrono::steady_clock::time_point lastMoved = std::chrono::steady_clock::now();
    curl_off_t movedCount = 0;
    bool silent = false;
    // Header bytes, which the stack's own counts leave out: a head that trickles moves too.
    curl_off_t headerBytes = 0;
    // The speed floor over the silence bound, judged whenever bytes move (silence is judged
    // above). It starts when the first bytes of the request have gone: resolving and
    // connecting have a bound of their own and must not eat into the window.
    platform::LowSpeedGuard speed{0, std::chrono::milliseconds(0)};
    std::optional<std::chrono::steady_clock::time_point> speedStarted;
    bool tooSlow = false;
    // The schemes a proxy offered in its 407 (CURLAUTH_ bits).
    unsigned long proxySchemes = 0;

    void Status(unsigned status, const std::string& info = {}) const {
        if (post->OnStatus) post->OnStatus(status, info);
    }
};

size_t OnHeader(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->lastMoved = std::chrono::steady_clock::now();
    t->headerBytes += static_cast<curl_off_t>(n);
    std::string_view line(buffer, n);
    if (const std::optional<platform::HttpStatusLine> status =
            platform::ParseHttpStatusLine(line)) {
        // Every status line starts a new response (an interim 100, a proxy's 407 and then the
        // retried request's own reply).
        if (!t->responseStarted) {
            t->responseStarted = true;
            t->Status(rda::kStageRequestSent);
            t->Status(rda::kStageReceivingResponse);
        }
        t->statusCode = status->status;
        t->reason = status->reason;
        t->contentLength = 0;
        t->body.clear();
        t->proxySchemes = 0;
        return n;
    }
    constexpr std::string_view kProxyAuthenticate = "proxy-authenticate:";
    if (line.size() > kProxyAuthenticate.size()) {
        const std::string lower = platform::ToLowerAscii(line);
        if (lower.rfind(kProxyAuthenticate, 0) == 0) {
            std::string_view scheme = std::string_view(lower).substr(kProxyAuthenticate.size());
            while (!scheme.empty() && scheme.front() == ' ') scheme.remove_prefix(1);
            if (scheme.rfind("basic", 0) == 0) t->proxySchemes |= CURLAUTH_BASIC;
            if (scheme.rfind("digest", 0) == 0) t->proxySchemes |= CURLAUTH_DIGEST;
            if (scheme.rfind("ntlm", 0) == 0) t->proxySchemes |= CURLAUTH_NTLM;
            if (scheme.rfind("negotiate", 0) == 0) t->proxySchemes |= CURLAUTH_NEGOTIATE;
        }
    }
    // The length shown with the progress; the stack itself holds the body to it.
    const std::optional<platform::HttpField> field = platform::ParseHttpFieldLine(line);
    if (field && platform::EqualsNoCase(field->name, "Content-Length") && t->statusCode >= 200 &&
        t->statusCode <= 299) {
        const platform::HttpContentLength length = platform::ParseContentLengthValue(field->value);
        if (length.state == platform::HttpContentLength::State::kValue)
            t->contentLength = length.value;
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->post->MaxBodyBytes) {
        t->bodyTooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    t->body.append(data, n);
    if (t->post->OnProgress)
        t->post->OnProgress(t->contentLength, static_cast<std::int64_t>(t->body.size()));
    return n;
}

// Called about once a second while nothing moves, more often while bytes do.
int OnTransferInfo(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* t = static_cast<Transfer*>(user);
    if (t->post->TerminateRequested()) return 1;
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t moved = received + sent + t->headerBytes;
    if (moved != t->movedCount) {
        const curl_off_t delta = moved - t->movedCount;
        t->movedCount = moved;
        t->lastMoved = now;
        if (!t->speedStarted) {
            t->speedStarted = now;
            t->speed = platform::LowSpeedGuard(
                platform::kLowSpeedFloorBytesPerSecond,
                std::chrono::milliseconds(std::max(t->post->SilenceTimeoutMs, 0)), now);
        }
        if (t->speed.Moved(static_cast<std::int64_t>(delta), now)) {
            t->tooSlow = true;
            return 1;
        }
    } else if (t->post->SilenceTimeoutMs > 0 &&
               now - t->lastMoved > std::chrono::milliseconds(t->post->SilenceTimeoutMs)) {
        // The stack's own low-speed check averages over seconds, so the bytes of the request
        // would hide a silent server for several seconds more.
        t->silent = true;
        return 1;
    }
    return 0;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    char text[64] = "";
    if (address->family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&address->addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (address->family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address->addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    t->Status(rda::kStageNameResolved, text);
    t->Status(rda::kStageConnectingToServer, text);
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int OnConnected(void* user, char* primaryIp, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->Status(rda::kStageConnectedToServer, primaryIp ? primaryIp : "");
    t->Status(rda::kStageSendingRequest);
    return CURL_PREREQFUNC_OK;
}

// soIgnoreInvalidCertDate: curl has no switch of its own for the validity dates (its peer
// verification covers chain and dates together), so the check of the dates is turned off in
// the TLS library's verification parameters, leaving the chain and the name checked.
CURLcode OnSslContext(CURL*, void* context, void*) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(static_cast<SSL_CTX*>(context));
    if (param) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_NO_CHECK_TIME);
    return CURLE_OK;
}

std::string HostAndPort(const TRdaHttpPost& post, long port) {
    return post.Server + ":" + std::to_string(port);
}

// A text a user can act on: what failed, against which server, and the stack's own detail.
std::string ErrorTextFor(CURLcode code, CURL* handle, const char* detail, const TRdaHttpPost& post,
                         long port) {
    const std::string where = HostAndPort(post, port);
    std::string extra = detail && *detail ? detail : curl_easy_strerror(code);
    long osError = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
    if (!post.ProxyUsed.empty()) {
        // Through a proxy, a connection that could not be made is the proxy's.
        if (code == CURLE_COULDNT_CONNECT) {
            if (osError != 0) extra = std::strerror(static_cast<int>(osError));
            return platform::ProxyUnreachableText(post.ProxyUsed, extra);
        }
        if (code == CURLE_COULDNT_RESOLVE_PROXY) {
            return "The proxy " + post.ProxyUsed + " could not be resolved (" + extra + ")";
        }
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "The web server name " + post.Server + " could not be resolved";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "The proxy server name could not be resolved (" + extra + ")";
        case CURLE_COULDNT_CONNECT:
            if (osError != 0) extra = std::strerror(static_cast<int>(osError));
            return "A connection with the web server " + where + " could not be established (" +
                   extra + ")";
        case CURLE_OPERATION_TIMEDOUT:
            return "The request to the web server " + where + " timed out (" + extra + ")";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "The certificate of the web server " + where + " was refused (" + extra + ")";
        case CURLE_SSL_CONNECT_ERROR:
            return "A secure connection with the web server " + where +
                   " could not be established (" + extra + ")";
        case CURLE_GOT_NOTHING:
            return "The web server " + where + " closed the connection without a reply";
        case CURLE_PARTIAL_FILE:
            return "The web server " + where +
                   " closed the connection before its whole reply arrived";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return "The connection with the web server " + where + " failed (" + extra + ")";
        case CURLE_ABORTED_BY_CALLBACK:
            return "The request to the web server " + where + " was cancelled";
        case CURLE_FILESIZE_EXCEEDED:
            return "The reply of the web server " + where + " announces more than the " +
                   std::to_string(post.MaxBodyBytes) + " bytes a reply may have";
        default:
            return std::string(curl_easy_strerror(code)) + " (" + where + ": " + extra + ")";
    }
}

std::string Bracketed(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// How long a POST through a proxy waits for the go-ahead before its body follows anyway. A
// proxy that wants credentials answers 407 as soon as it has read the head, within a round
// trip; one that lets the request through rarely says "100 Continue", so every request through
// it pays this once.
constexpr long kProxyContinueWaitMs = 200;

// What is sent: the POST of the body to the URL, with the one header of our own. headFirst: the
// body waits for the go-ahead (or kProxyContinueWaitMs). A proxy that refuses a request closes
// without reading its body, and the reset that a body left unread causes can destroy the 407
// on its way back; a body that was never sent leaves a clean close and the 407 readable.
void SetRequest(CURL* handle, const TRdaHttpPost& post, const std::string& url, char* detail,
                Slist& headers, bool headFirst) {
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, TRdaHttpPost::kAgent);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post.Body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(post.Body.size()));
    Append(headers, std::string("Accept: ") + TRdaHttpPost::kAcceptedType);
    // The request carries no headers of its own beyond the accepted type: no form content
    // type, and no "Expect: 100-continue" round trip before the body on the direct road.
    Append(headers, "Content-Type:");
    if (headFirst) {
        Append(headers, "Expect: 100-continue");
        curl_easy_setopt(handle, CURLOPT_EXPECT_100_TIMEOUT_MS, kProxyContinueWaitMs);
    } else {
        Append(headers, "Expect:");
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
}

// The process-wide connect-to entries (into `connectTo`) and trusted certificates file.
std::string ConnectToAndTrusted(Slist& connectTo) {
    std::lock_guard lock(ConnectToMutex());
    for (const auto& entry : ConnectToEntries()) Append(connectTo, entry);
    return TrustedCertificates();
}

void SetLimits(CURL* handle, const TRdaHttpPost& post) {
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(post.ConnectTimeoutMs > 0 ? post.ConnectTimeoutMs : 0));
    // The stack's own low-speed check holds the same floor over the silence bound (whole
    // seconds, rounded up): it also bounds the silence the callback counts, and it judges
    // between moves, where the callback only counts silence.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(platform::kLowSpeedFloorBytesPerSecond));
    curl_easy_setopt(
        handle, CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(post.SilenceTimeoutMs > 0 ? (post.SilenceTimeoutMs + 999) / 1000 : 0));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(post.MaxBodyBytes));
}

void SetTls(CURL* handle, const TRdaHttpPost& post, const std::string& trusted) {
    // soIgnoreInvalidCertCA: curl's peer verification is the check of the chain against
    // the trusted authorities; turning it off also stops its date check.
    // soIgnoreInvalidCertName: curl's host verification is the name check.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER,
                     (post.SSLOptions & soIgnoreInvalidCertCA) ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST,
                     (post.SSLOptions & soIgnoreInvalidCertName) ? 0L : 2L);
    if (!trusted.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, trusted.c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    if (post.SSLOptions & soIgnoreInvalidCertDate)
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
}

void SetCallbacks(CURL* handle, Transfer& transfer) {
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    if (transfer.post->OnStatus) {
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, OnConnected);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
    }
}

void OfferProxyCredentials(CURL* handle, const std::string& user, const std::string& password,
                           unsigned long schemes) {
    curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, user.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, password.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYAUTH, schemes);
}

// One run of the exchange, and where it went.
CURLcode PerformOnce(CURL* handle, Transfer& transfer, char* detail) {
    detail[0] = '\0';
    transfer.statusCode = 0;
    transfer.responseStarted = false;
    transfer.lastMoved = std::chrono::steady_clock::now();
    transfer.movedCount = 0;
    transfer.headerBytes = 0;
    transfer.speedStarted.reset();
    transfer.tooSlow = false;
    CURLcode result = curl_easy_perform(handle);
    long port = 0;
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &port);
    transfer.post->UsedPort = port;
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    transfer.post->EffectiveUrl = effective ? effective : "";
    return result;
}

// The credentials offered to the proxy before anybody is asked: those typed earlier in the run,
// else those in the proxy setting's URL (both as Basic, sent with the first request, as the
// module's GET sends them), else the web-server settings' pair (offered once the proxy asks).
struct OfferedCredentials {
    std::string userName;
    std::string password;
    unsigned long schemes = CURLAUTH_ANY;
    bool any = false;
};

OfferedCredentials FirstCredentials(const TRdaHttpPost& post,
                                    const std::optional<platform::ProxyEndpoint>& proxy) {
    OfferedCredentials offered;
    if (!proxy) return offered;
    if (auto typed = platform::RememberedProxyCredentials(proxy->Name())) {
        offered = {typed->userName, typed->password, CURLAUTH_BASIC, true};
    } else if (proxy->hasCredentials) {
        offered = {proxy->userName, proxy->password, CURLAUTH_BASIC, true};
    } else if (!post.ProxyUserName.empty()) {
        offered = {post.ProxyUserName, post.ProxyPassword, CURLAUTH_ANY, true};
    }
    return offered;
}

// The exchange, run again each time a proxy asks for credentials and the user gives some. The
// last run's result; `proxyAuth` tells whether it ended at a proxy's demand for credentials.
CURLcode PerformExchange(CURL* handle, Transfer& transfer, char* detail, bool& proxyAuth,
                         const std::optional<platform::ProxyEndpoint>& proxy) {
    TRdaHttpPost& post = *transfer.post;
    const OfferedCredentials first = FirstCredentials(post, proxy);
    std::string proxyUser = first.userName, proxyPassword = first.password;
    if (first.any) OfferProxyCredentials(handle, proxyUser, proxyPassword, first.schemes);
    bool typed = false;
    // The schemes a proxy offered when it first asked, so that a retry answers at once instead
    // of probing with a request of its own.
    unsigned long schemes = 0;
    for (;;) {
        const CURLcode result = PerformOnce(handle, transfer, detail);
        long connectCode = 0;
        curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        const bool offered = first.any || typed;
        // A proxy may answer 407 and close without reading the request's body, so that the
        // connection is reset under the stack after the answer's head came: the head counts.
        // Some proxies (tinyproxy) refuse wrong credentials with 401 instead; the tunnel's
        // extension never asks for HTTP credentials itself, so through a proxy that was offered
        // some, a 401 is the proxy's refusal.
        proxyAuth = (result != CURLE_OK && connectCode == 407) ||
                    platform::AsksForProxyCredentials(static_cast<int>(transfer.statusCode),
                                                      proxy && offered);
        if (transfer.proxySchemes) schemes = transfer.proxySchemes;
        // What the user typed and the proxy took serves every later request of the run.
        if (typed && !proxyAuth && proxy)
            platform::RememberProxyCredentials(proxy->Name(), {proxyUser, proxyPassword});
        post.ProxyCredentialsRefused = proxyAuth && offered;
        if (!proxyAuth || post.TerminateRequested() || !post.OnProxyCredentials ||
            !post.OnProxyCredentials(proxyUser, proxyPassword)) {
            return result;
        }
        typed = true;
        OfferProxyCredentials(handle, proxyUser, proxyPassword, schemes ? schemes : CURLAUTH_ANY);
        transfer.Status(rda::kStageIntermediateResponse);
    }
}

// Why an exchange that did not end at a proxy's demand for credentials failed.
std::string FailureText(CURLcode result, CURL* handle, const char* detail, Transfer& transfer,
                        long urlPort) {
    const TRdaHttpPost& post = *transfer.post;
    if (transfer.tooSlow ||
        (result == CURLE_OPERATION_TIMEDOUT && transfer.responseStarted && transfer.speedStarted &&
         transfer.speed.TooSlow(
             std::max(std::chrono::steady_clock::now(),
                      *transfer.speedStarted +
                          std::chrono::milliseconds(std::max(post.SilenceTimeoutMs, 0)))))) {
        // The stack's own check may see the floor missed before the callback does, and by its
        // own clock a hair before the guard's window is full: a server that has begun to answer
        // is then judged by the guard over at least that window. One that has not is left to
        // the time-out texts.
        return "The web server at " + HostAndPort(post, urlPort) + " " + transfer.speed.Describe();
    }
    if (transfer.silent) {
        return "The request to the web server " + HostAndPort(post, urlPort) +
               " timed out (nothing moved for " + std::to_string(post.SilenceTimeoutMs) + " ms)";
    }
    if (transfer.bodyTooLarge) {
        return "The reply of the web server " + HostAndPort(post, urlPort) + " runs past the " +
               std::to_string(post.MaxBodyBytes) + " bytes a reply may have";
    }
    return ErrorTextFor(result, handle, detail, post, urlPort);
}

}  // namespace

TRdaHttpPost::~TRdaHttpPost() {
    Terminate();
    Join();
}

void TRdaHttpPost::SetConnectTo(std::vector<std::string> entries) {
    std::lock_guard lock(ConnectToMutex());
    ConnectToEntries() = std::move(entries);
}

void TRdaHttpPost::SetTrustedCertificates(std::string pemFile) {
    std::lock_guard lock(ConnectToMutex());
    TrustedCertificates() = std::move(pemFile);
}

std::string TRdaHttpPost::Url() const {
    const int port = UseSSL ? kHttpsPort : (Port == 0 ? rda::kDefaultWebPort : Port);
    return std::string(UseSSL ? "https://" : "http://") + Bracketed(Server) + ":" +
           std::to_string(port) + Path;
}

void TRdaHttpPost::Start(std::function<void()> onFinished) {
    CurlReady();
    worker_ = std::thread([this, onFinished = std::move(onFinished)] {
        Perform();
        if (onFinished) onFinished();
    });
}

void TRdaHttpPost::Join() {
    if (worker_.joinable()) worker_.join();
}

void TRdaHttpPost::Perform() {
    ReplyBody.clear();
    ErrorText.clear();
    StatusCode = 0;
    ProxyUsed.clear();
    ProxyCredentialsRefused = false;
    try {
        Run();
    } catch (const std::exception& e) {
        ErrorText = e.what();
    }
    if (OnProgress) OnProgress(0, 0);
}

void TRdaHttpPost::Run() {
    CURL* handle = CurlReady() ? curl_easy_init() : nullptr;
    if (!handle) {
        ErrorText = "Cannot initialize WinInet";
        return;
    }
    std::unique_ptr<CURL, void (*)(CURL*)> owner(handle, curl_easy_cleanup);
    Transfer transfer;
    transfer.post = this;
    char detail[CURL_ERROR_SIZE] = "";

    transfer.Status(rda::kStageResolvingName, Server);
    const std::string url = Url();
    // The port the request names (the one a user knows), also when the connection went elsewhere.
    const long urlPort = UseSSL ? kHttpsPort : (Port == 0 ? rda::kDefaultWebPort : Port);
    // The route's one proxy decision, taken here rather than by the stack, so that the module's
    // GET, which the stack does not make, goes the same way.
    const platform::ProxyDecision route = platform::ProxyForRequest(
        UseSSL ? "https" : "http", Server, static_cast<std::uint16_t>(urlPort));
    if (!route.problem.empty()) {
        ErrorText = route.problem;
        return;
    }
    ProxyUsed = route.proxy ? route.proxy->Name() : std::string();
    Slist headers;
    // Through a proxy over plain HTTP the proxy sees the POST itself (over HTTPS it sees only
    // the tunnel's CONNECT, which has no body).
    SetRequest(handle, *this, url, detail, headers, route.proxy && !UseSSL);
    // An empty proxy keeps the stack from reading the environment on its own.
    const std::string proxyUrl = route.proxy ? "http://" + ProxyUsed : std::string();
    curl_easy_setopt(handle, CURLOPT_PROXY, proxyUrl.c_str());
    Slist connectTo;
    const std::string trusted = ConnectToAndTrusted(connectTo);
    if (connectTo) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
    SetLimits(handle, *this);
    if (UseSSL) SetTls(handle, *this, trusted);
    SetCallbacks(handle, transfer);

    bool proxyAuth = false;
    const CURLcode result = PerformExchange(handle, transfer, detail, proxyAuth, route.proxy);
    if (proxyAuth) {
        StatusCode = 407;
        const std::string proxyName = ProxyUsed.empty() ? std::string("on the way") : ProxyUsed;
        ErrorText = platform::ProxyCredentialsMissingText(proxyName, ProxyCredentialsRefused);
        return;
    }
    if (result != CURLE_OK) {
        ErrorText = FailureText(result, handle, detail, transfer, urlPort);
        return;
    }
    transfer.Status(rda::kStageResponseReceived);
    StatusCode = transfer.statusCode;
    if (StatusCode >= 300) {
        ErrorText = transfer.reason + " (" + std::to_string(StatusCode) + ")";
        // The answer may be the proxy's own (it could not reach the web server) or one it
        // passed on; either way the user needs to know a proxy was on the road.
        if (!ProxyUsed.empty()) ErrorText += " through the proxy " + ProxyUsed;
        return;
    }
    ReplyBody = std::move(transfer.body);
    transfer.Status(rda::kStageRequestComplete);
    transfer.Status(rda::kStageClosingConnection);
    owner.reset();
    transfer.Status(rda::kStageConnectionClosed);
    transfer.Status(rda::kStageHandleClosing);
}
