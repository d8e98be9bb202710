#pragma once
// The fault switches (server_options.h) as a filter in front of a connection's reply writer, so
// that the serving loop and the session never ask whether they are on. The server puts the
// filter in only when a switch is on; then, for every answer, in this order: the delay (woken
// early by a stopping server), the falsified bytes, and for the first answer the cut.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dataserver/reply_writer.h"
#include "dataserver/server_options.h"

namespace server {

// Sleeps for the duration; false when woken early because the server stops.
using StopAwareSleep = std::function<bool(std::chrono::milliseconds)>;

// The bytes a client is sent instead of `frames` (whole reply frames, each a 4-byte
// little-endian length and that many bytes): with garbage_reply, that many bytes that are no
// frame in place of each frame; with lie_length, each frame with its length field set to the
// lie. Pure; a frame whose length field runs past the end counts as the rest of the bytes.
std::string FalsifiedFrames(const FaultSwitches& faults, std::string_view frames);

// `next` itself when no switch is on, else `next` behind the switches. One per connection: the
// cut concerns the connection's first answer.
ReplyWriter WithFaults(const FaultSwitches& faults, ReplyWriter next, StopAwareSleep sleep);

}  // namespace server
