// The receive path: what a carrier hands up is cut into frames, each frame is transformed back
// into a message and dispatched by its token. A large rows reply may instead go to its dataset
// while it arrives (rows_streaming.cpp).
#include <string_view>

#include "dataclient/client_socket.h"

void TRdaClientSocket::ProcessReceived(std::string& bytes) {
    // Later replies are not held hostage by a bad one: they are dispatched too, and the first
    // failure is raised afterwards, as the type it was raised with.
    std::exception_ptr firstFailure;
    const TRdaRowsIntake::FailureNote note = [&](std::exception_ptr failure) {
        if (!firstFailure) firstFailure = std::move(failure);
    };
    std::string_view rest(bytes);
    bool lengthRefused = false;
    if (rows_.Streaming()) rest.remove_prefix(rows_.FeedStream(bytes.data(), bytes.size(), note));
    if (!rows_.Streaming()) {
        try {
            receive_.assembler.Append(rest);
        } catch (const std::exception& e) {
            // A damaged length: the stream is not made of frames any more. Frames completed
            // before it are still delivered below.
            note(std::make_exception_ptr(ERdaProtocolError(e.what())));
            lengthRefused = true;
        }
        while (receive_.assembler.HasMessage()) {
            try {
                std::string body = receive_.assembler.TakeMessage();
                receive_.progress.Restart();
                if (ProgressBar) ReportProgress(0, 0);
                TransformIncoming(body);
                if (body.empty()) continue;
                TRdaStringLine message;
                message.Read(std::move(body));
                DispatchMessage(message);
            } catch (...) {
                note(std::current_exception());
            }
        }
        if (!lengthRefused) {
            try {
                rows_.LookAtArrivingHead();
            } catch (...) {
                note(std::current_exception());
            }
            rows_.StartStream(note);
        }
    }
    // Whatever follows a refused length would be read as more lengths: the connection is
    // closed instead, which also ends the wait of the request it carried.
    if (lengthRefused) DropConnection();
    if (firstFailure) std::rethrow_exception(firstFailure);
}
