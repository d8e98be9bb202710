#pragma once
// Frames the handler's replies for the wire. The bytes are always those of
// rda::ServerEncodeMessage over the reply as an ordinary message, with the same byte accounting;
// only the number of copies differs. A rows reply whose outgoing transforms work byte by byte
// (none, or the +4 cipher; no compression, no packet hook, no byte-count event; a cookie record
// is fine) is serialised straight into the output, so its rows text is copied exactly once.
// Every other reply takes the generic path.
#include <string>

#include "dataclient/transforms.h"
#include "dataserver/server_reply.h"

namespace server {

// Whether AppendReplyFrame writes rows replies itself under these transforms.
bool FramesRowsDirectly(const TRdaTransforms& transforms);

// Appends the frame of `reply` to `out` and returns where it starts there. Throws what the
// generic path throws (a transform that fails, a message too large to send).
std::size_t AppendReplyFrame(ServerReply&& reply, TRdaTransforms& transforms, std::string& out);
// The same into a buffer that takes large replies without copying its earlier bytes.
std::size_t AppendReplyFrame(ServerReply&& reply, TRdaTransforms& transforms, GrowingBuffer& out);

}  // namespace server
