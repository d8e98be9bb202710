/*
 * Maps an HTTP exchange's status code to the text shown for it. Several codes share one text, and
 * any code outside the table gets "Unknown State".
 */
#include "dataclient/wininet_status.h"

namespace rda {

std::string WinInetStatusText(unsigned status) {
    switch (status) {
        case kStatusResolvingName:
            return "Resolving...";
        case kStatusNameResolved:
            return "Resolved";
        case kStatusConnectingToServer:
        // A newly created handle is shown as a connection in progress, the same as connecting to
        // the server.
        case kStatusHandleCreated:
            return "Connecting...";
        case kStatusConnectedToServer:
            return "Connected";
        case kStatusSendingRequest:
            return "Sending Request...";
        case kStatusRequestSent:
            return "Request Sent";
        case kStatusReceivingResponse:
            return "Receiving Response...";
        case kStatusResponseReceived:
            return "Response Received";
        case kStatusCtlResponseReceived:
        // Both codes show "Invalid" rather than a stage of the request.
        case kStatusPrefetch:
            return "Invalid";
        case kStatusClosingConnection:
            return "Closing Connection";
        case kStatusConnectionClosed:
            return "Connection Closed";
        case kStatusHandleClosing:
            // Closing a handle shows an empty text instead of a stage name.
            return "";
        case kStatusRequestComplete:
            return "Request Complete";
        case kStatusRedirect:
            return "Redirecting";
        case kStatusIntermediateResponse:
            return "Intermediate Response";
        case kStatusStateChange:
            return "State Change";
        default:
            return "Unknown State";
    }
}

}  // namespace rda
