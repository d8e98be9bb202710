#pragma once
// Status notifications of an HTTP exchange on the web-server route. The worker reports the
// stages of its request with these codes; the socket's status-text handler shows the matching
// text in panel 1 of its status bar.
#include <string>

namespace rda {

enum WinInetStatus : unsigned {
    kStatusResolvingName = 10,
    kStatusNameResolved = 11,
    kStatusConnectingToServer = 20,
    kStatusConnectedToServer = 21,
    kStatusSendingRequest = 30,
    kStatusRequestSent = 31,
    kStatusReceivingResponse = 40,
    kStatusResponseReceived = 41,
    kStatusCtlResponseReceived = 42,
    kStatusPrefetch = 43,
    kStatusClosingConnection = 50,
    kStatusConnectionClosed = 51,
    kStatusHandleCreated = 60,
    kStatusHandleClosing = 70,
    kStatusRequestComplete = 100,
    kStatusRedirect = 110,
    kStatusIntermediateResponse = 120,
    kStatusStateChange = 200,
};

// "Resolving...", "Connecting...", ...; "Unknown State" for a code without a text.
std::string WinInetStatusText(unsigned status);

}  // namespace rda
