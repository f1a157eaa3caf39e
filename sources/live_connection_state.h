// The texts and lamp colours of the live connection's state numbers 0 to 9.
#pragma once

#include <string_view>

namespace quernavil {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ConnectionStateLook {
    std::string_view text;
    Rgb lamp;
};

// The numbers a TCP client reports, in the order the state table lists them.
enum ConnectionState : int {
    StateClosed = 0,
    StateOpen = 1,
    StateListening = 2,
    StateConnectionPending = 3,
    StateResolvingHost = 4,
    StateHostResolved = 5,
    StateConnecting = 6,
    StateConnected = 7,
    StatePeerClosing = 8,
    StateError = 9,
};

// A number outside 0..9 cannot come from the client; it shows as an error.
ConnectionStateLook connectionStateLook(int state);

}  // namespace quernavil
