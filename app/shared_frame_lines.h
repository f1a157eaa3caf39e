// The live logger's frames file lines with their last column, `shared`: what
// became of each frame sent to the network. The ledger tells a frame when its
// result is known, before the daily log and the share queue have had it, so a
// frame that will be logged waits here for its state ("queued", or nothing
// when it was not queued), is written then, and is written again, whole and
// with the same number, each time its state changes until the server took or
// refused it: the last line with a frame's number holds its state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ledger_frame.h"
#include "share_state.h"

namespace quernavil {

class SharedFrameLines {
  public:
    // Frames whose columns are kept for later states, at most: beyond this (a long
    // outage of a busy station) a frame's later states are not written again.
    static constexpr std::size_t defaultKeptBytes = 32 << 20;
    using Write = std::function<void(std::string_view line)>;

    // `write` takes each LF-ended line. Without `sharing`, every line is written
    // at once with an empty last column.
    SharedFrameLines(Write write, bool sharing, std::size_t keptBytes = defaultKeptBytes);

    // The ledger told `frame`.
    void frame(const LedgerFrame& frame);
    // The newest frame's share state (it was queued).
    void stateChanged(std::uint64_t n, const ShareState& state);
    // The daily log and the share queue have had the newest frame.
    void logged() { flush(); }
    // Writes the line still waiting for its state, if any.
    void flush();

    // Frames whose columns wait for their next state.
    std::size_t keptFrames() const { return kept_.size(); }

  private:
    void writeLine(const std::string& columns, const ShareState& state);

    Write write_;
    bool sharing_;
    std::size_t keptLimit_;
    std::size_t keptBytes_ = 0;
    std::string line_;  // scratch
    // The newest frame, waiting for the share queue.
    bool holding_ = false;
    std::uint64_t heldN_ = 0;
    std::string heldColumns_;
    ShareState heldState_;
    std::map<std::uint64_t, std::string> kept_;  // the columns of frames not answered for good
};

// The columns the live logger writes: those of `quernavil frames` and `shared`.
inline constexpr std::string_view liveFrameTsvHeader =
    "n\tsource\tposition\treceived_utc\tbytes\tresult\tdetail\thex\tshared\n";

}  // namespace quernavil
