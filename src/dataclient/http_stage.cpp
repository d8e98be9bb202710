/*
 * Turns a stage number reported for an HTTP exchange into the status text shown for it. Some
 * stages share one text, and a number with no case of its own (12, for example) falls to the
 * default "Unknown State".
 */
#include "dataclient/http_stage.h"

namespace rda {

std::string HttpStageText(unsigned stage) {
    switch (stage) {
        case kStageResolvingName:
            return "Resolving...";
        case kStageNameResolved:
            return "Resolved";
        // Stages 20 and 60 both show "Connecting...".
        case kStageConnectingToServer:
        case kStageHandleCreated:
            return "Connecting...";
        case kStageConnectedToServer:
            return "Connected";
        case kStageSendingRequest:
            return "Sending Request...";
        case kStageRequestSent:
            return "Request Sent";
        case kStageReceivingResponse:
            return "Receiving Response...";
        case kStageResponseReceived:
            return "Response Received";
        // Stages 42 and 43 both map to "Invalid", not to the default text.
        case kStageCtlResponseReceived:
        case kStagePrefetch:
            return "Invalid";
        case kStageClosingConnection:
            return "Closing Connection";
        case kStageConnectionClosed:
            return "Connection Closed";
        // Stage 70 yields an empty text rather than "Unknown State".
        case kStageHandleClosing:
            return "";
        case kStageRequestComplete:
            return "Request Complete";
        case kStageRedirect:
            return "Redirecting";
        case kStageIntermediateResponse:
            return "Intermediate Response";
        case kStageStateChange:
            return "State Change";
        default:
            return "Unknown State";
    }
}

}  // namespace rda
