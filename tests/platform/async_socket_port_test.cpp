// A port that does not fit 16 bits never reaches connect: it would wrap to another port.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/async_socket.h"
#include "platform/socket_errors.h"
#include "support/pump_events.h"
#include "support/qt_app.h"

namespace {

// Ports 0 and -1 and values past 65535 must each end with kWsaEAddressNotAvailable through OnError
// and no OnConnect; events are pumped for up to 5 s because the error arrives asynchronously.
TEST(AsyncSocketPort, APortOutsideSixteenBitsIsRefusedWithoutAConnect) {
    testsupport::EnsureCoreApplication();
    for (int port : {0, -1, 65536, 70000}) {
        SCOPED_TRACE(port);
        platform::AsyncSocket socket;
        int error = 0;
        bool connected = false;
        socket.OnError = [&](int& code) { error = code; };
        socket.OnConnect = [&] { connected = true; };
        socket.Connect("127.0.0.1", port);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return error != 0 || connected; },
                                           std::chrono::seconds(5)));
        EXPECT_EQ(error, platform::kWsaEAddressNotAvailable);
        EXPECT_FALSE(connected);
    }
}

}  // namespace
