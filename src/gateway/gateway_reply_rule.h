#pragma once
// How the HTTP gateway knows that the data server has answered a request. The protocol has no
// "end of reply" marker: a select is answered by two frames (definitions, then rows), a next
// packet by one, a cursor release by none. The gateway reads the data server's frames and
// stops on the first of these:
//   - a frame whose token ends the client's wait (rows, an SQL error, a login or server-
//     information reply, a server exception, a plain end of wait, ...): the request is done;
//     frames that are already there as well are taken along, none is waited for;
//   - after a frame that announces more (field definitions, a cursor notice): only the
//     request's time limit ends the wait for the rest;
//   - after any other frame: the data server stays quiet for the quiet time;
//   - before the first frame: the request's time limit; a request that is never answered
//     (a cursor release, a server-information request other than the version, a coded
//     message other than the ping) only waits for the quiet time.
namespace server {

enum class ReplyKind { kEndsRequest, kMoreFollows, kOther };

// By the token of a reply (its low seven bits count).
ReplyKind ClassifyReply(int token);

// Requests that the data server does not answer; `code` is the request's first integer field
// (0 when it has none).
bool ExpectsNoReply(int requestToken, int code);

}  // namespace server
