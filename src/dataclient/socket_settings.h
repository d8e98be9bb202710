#pragma once
// The published settings and events of the client socket that a private copy carries over from
// the socket it was made from (TRdaClientSocket::CopySettingsTo), as one copyable value. The
// socket is one (it derives from it), so they keep their published names. What a copy takes
// from the socket's components (address, route, transforms, keys, the web-server settings, the
// silence bound, the user) is copied by those.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TRdaClientSocket;
class TRdaParamList;

enum TRdaSQLErrorType : unsigned {
    seAsExceptions = 1u << 0,
    seToStatusBar = 1u << 1,
    seSocketErrorNoException = 1u << 2,
    seNoExceptionOnDisconnect = 1u << 3,
    seRouteCookieErrorsToLogin = 1u << 4,
};
using TRdaSQLErrorHandling = unsigned;

struct TRdaSharedSettings {
    using TRdaSmartReadEvent =
        std::function<void(TRdaClientSocket* sender, std::int64_t expected, std::int64_t received)>;
    using TRdaSQLErrorEvent =
        std::function<void(TRdaClientSocket* sender, const std::string& text)>;
    using TRdaCustomSQLErrorEvent =
        std::function<void(TRdaClientSocket* sender, TRdaParamList& errors)>;
    using TRdaLoginParamsEvent =
        std::function<void(TRdaClientSocket* sender, bool clientVerified, TRdaParamList& params)>;
    // The lines of the restart script of a patch update, before they are written; setting
    // handled keeps the script from being started and the program keeps running.
    using TUpgradeClientEvent = std::function<void(
        TRdaClientSocket* sender, std::vector<std::string>& batchFileList, bool& handled)>;
    // A stage of an HTTP exchange (rda::HttpStage number, detail bytes).
    using TWinInetStatusEvent = std::function<void(TRdaClientSocket* sender, unsigned status,
                                                   const void* info, unsigned length)>;

    TRdaSQLErrorHandling SQLErrorHandling = seAsExceptions;
    // The SQL syntax of dataset updates, kept as the server reports it (server information 14);
    // never read, as this client sends no updates.
    unsigned SQLOptions = 0;
    std::string DateMaskForSQL;
    std::string TimeMaskForSQL;
    std::string DateTimeMaskForSQL;
    std::string UpdateSQLSyntax;
    // Program updates the server pushes (client_update_replies.cpp): empty, an update is the new
    // program; otherwise it is a patch, saved under this name for the patch program. While it is
    // set and the patch program is missing, the login tells the server so (client_info.h). A copy
    // dispatches replies too: an update it receives is handled alike.
    std::string PatchFile;
    bool ProgressBar = false;

    TRdaSmartReadEvent OnReadProgress;
    TRdaSQLErrorEvent OnSQLError;
    TRdaCustomSQLErrorEvent OnCustomSQLError;
    TRdaLoginParamsEvent OnLoginParamsAttempt;
    TUpgradeClientEvent OnAutoClientUpgrade;
    // Called on the GUI thread, in order, while the exchange runs.
    TWinInetStatusEvent OnWinInetStatus;
};
