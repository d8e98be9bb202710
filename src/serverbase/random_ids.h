#pragma once
// Session and cookie ids from the system's random source. An id is all that names a session
// of the web-server route, so ids must not follow from the ones a client has seen (a seeded
// generator such as a Mersenne Twister gives away every later output after a few hundred).
#include <cstdint>

namespace server {

// A positive 31-bit id from getrandom(2). Throws Exception when the system cannot give one.
std::int32_t RandomPositiveId();

}  // namespace server
