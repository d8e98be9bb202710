#pragma once
// The login of the direct route, past the message itself: the client information sent with
// every login, the count of login replies, the login dialog until it is confirmed or given up,
// and what a refused login leads to. The socket sends the message and does the reconnecting.
#include <functional>
#include <string>

#include "dataclient/client_info.h"

class IRdaSocketUser;

class TRdaLoginHandshake {
  public:
    // What the dialog works on: the socket's user name and password, while the connection
    // lasts, shown through the socket's user of the moment.
    struct DialogContext {
        std::function<IRdaSocketUser&()> user;
        std::function<bool()> connected;
        std::string& userName;
        std::string& password;
    };
    // After a login reply.
    enum class Next {
        kNothing,     // accepted, or no bound on the attempts
        kEndProgram,  // refused once too often: "Bad Login Attempt..." and the end
        kReconnect,   // refused: a new connection logs in again
    };

    // Kept for the socket's life.
    TRdaClientInformation& ClientInfo() { return clientInfo_; }
    const TRdaClientInformation& ClientInfo() const { return clientInfo_; }

    // Login replies, and reconnects the server asked to log in again with.
    int Attempts() const { return attempts_; }
    void CountAttempt() { ++attempts_; }

    // The dialog until it is confirmed (true: the login is to be sent) or given up: three
    // cancellations, or a cancellation the user confirms, end the program.
    static bool RunDialog(const DialogContext& context);
    // The refusal's box and the request to end the program.
    static void EndAfterRefusal(const std::function<IRdaSocketUser&()>& user);

    Next AfterReply(bool accepted, int maxAttempts) const;

  private:
    TRdaClientInformation clientInfo_;
    int attempts_ = 0;
};
