/*
 * Masks off the sign bit of 32 random bits and retries on zero, so each id lies in 1 to 2^31-1.
 */
#include "serverbase/random_ids.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/exception.h"

namespace server {

std::int32_t RandomPositiveId() {
    for (;;) {
        std::uint32_t bits = 0;
        const ssize_t got = getrandom(&bits, sizeof bits, 0);
        // An interrupted call is retried; any short read or other error throws.
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof bits)) {
            throw Exception(std::string("The system's random source failed: ") +
                            std::strerror(errno));
        }
        const auto id = static_cast<std::int32_t>(bits & 0x7FFFFFFFu);
        if (id != 0) return id;
    }
}

}  // namespace server
