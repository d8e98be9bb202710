#pragma once
// The events of the client socket that the application assigns and a private copy does not
// carry over (those are in TRdaSharedSettings): what the server says of itself and to the user,
// coded messages and objects, file segments, the login's answer, the connection's state text.
// The socket is one (it derives from it), so they keep their published names.
#include <cstdint>
#include <functional>
#include <string>

class TRdaClientSocket;
class TRdaParamList;

struct TRdaSocketEvents {
    using TRdaClientStatechangeEvent =
        std::function<void(TRdaClientSocket* sender, const std::string& connectStatus)>;
    using TServerAsyncExceptionEvent = std::function<void(TRdaClientSocket* sender, int errorToken,
                                                          TRdaParamList& errors, bool& handled)>;
    using TRdaCodedMessageEvent =
        std::function<void(TRdaClientSocket* sender, int code, const std::string& text)>;
    using TRdaCodedStreamEvent =
        std::function<void(TRdaClientSocket* sender, int code, const std::string& stream)>;
    using TRdaCodedParamListEvent =
        std::function<void(TRdaClientSocket* sender, int code, TRdaParamList& list)>;
    using TRdaTextEvent = std::function<void(TRdaClientSocket* sender, const std::string& text)>;
    using TServerUtilityInfoEvent =
        std::function<void(TRdaClientSocket* sender, int code, TRdaParamList& list)>;
    using TRdaClientTerminatedEvent =
        std::function<void(TRdaClientSocket* sender, const std::string& message, bool& handled)>;
    using TFileSegmentStreamEvent = std::function<void(
        TRdaClientSocket* sender, const std::string& localFileName, std::int64_t currentSize,
        std::int64_t totalSize, std::int64_t fileSize)>;
    using TRdaLoginEvent = std::function<void(TRdaClientSocket* sender, bool clientVerified)>;
    using TCustomObjectEvent = std::function<void(
        TRdaClientSocket* sender, int token, const std::string& objectName, TRdaParamList& list)>;

    TRdaClientStatechangeEvent OnConnectStatusChange;
    TServerAsyncExceptionEvent OnServerAsyncException;
    TRdaCodedMessageEvent OnCodedMessage;
    TRdaCodedStreamEvent OnCodedStream;
    TRdaCodedParamListEvent OnCodedParamList;
    TRdaTextEvent OnChatMessage;
    TRdaTextEvent OnServerBroadcast;
    TServerUtilityInfoEvent OnServerUtilityInfoEvent;
    TRdaClientTerminatedEvent OnTerminateMessageFromServer;
    TFileSegmentStreamEvent OnFileSegmentArrive;
    TRdaLoginEvent OnLoginAttempt;
    TCustomObjectEvent OnCustomObject;
};
