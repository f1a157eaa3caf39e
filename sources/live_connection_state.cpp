/*
 * Maps a connection state number to its text and lamp colour through a fixed table indexed by that
 * number, with the error entry standing in for any number outside the table.
 */
#include "live_connection_state.h"

#include <array>

namespace quernavil {

namespace {

constexpr Rgb lightGrey{192, 192, 192};
constexpr Rgb yellow{255, 255, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb red{255, 0, 0};

constexpr std::array<ConnectionStateLook, 10> looks{{
    {"Closed", lightGrey},
    {"Open", yellow},
    {"Listening", yellow},
    {"Connection pending", yellow},
    {"Resolving host", yellow},
    {"Host resolved", yellow},
    {"Connecting", yellow},
    {"Connected", green},
    {"Peer is closing the connection", yellow},
    {"Error", red},
}};

}  // namespace

ConnectionStateLook connectionStateLook(int state) {
    // For example, -1 and 10 both give "Error" with the red lamp, since the table holds only
    // entries 0 to 9.
    if (state < 0 || state >= static_cast<int>(looks.size())) return looks[StateError];
    return looks[static_cast<std::size_t>(state)];
}

}  // namespace quernavil
