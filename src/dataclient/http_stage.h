#pragma once
// The stages of one HTTP exchange of the web-server route, as the HTTP stack's carrier reports
// them to OnWinInetStatus, and the texts the socket's status-text handler shows for them in
// panel 1 of its status bar. The numbers are those the event has always carried.
#include <string>

namespace rda {

enum HttpStage : unsigned {
    kStageResolvingName = 10,
    kStageNameResolved = 11,
    kStageConnectingToServer = 20,
    kStageConnectedToServer = 21,
    kStageSendingRequest = 30,
    kStageRequestSent = 31,
    kStageReceivingResponse = 40,
    kStageResponseReceived = 41,
    kStageCtlResponseReceived = 42,
    kStagePrefetch = 43,
    kStageClosingConnection = 50,
    kStageConnectionClosed = 51,
    kStageHandleCreated = 60,
    kStageHandleClosing = 70,
    kStageRequestComplete = 100,
    kStageRedirect = 110,
    kStageIntermediateResponse = 120,
    kStageStateChange = 200,
};

// "Resolving...", "Connecting...", ...; "Unknown State" for a number without a text.
std::string HttpStageText(unsigned stage);

}  // namespace rda
