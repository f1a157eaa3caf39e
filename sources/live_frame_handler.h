// Handles the bytes that arrive from one live server: cuts them into KISS
// frames, decodes each data frame, refreshes the view and appends the frame to
// the daily live log. The session (session.h) keeps one per server and hands
// each arrival the parts it reaches (LiveContext).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiss_deframer.h"
#include "live_log.h"
#include "source_context.h"
#include "telemetry_store.h"

namespace quernavil {

// What a live arrival reaches: the source's parts, the daily log, and what the
// record view shows after each decoded frame (read when the frame is shown).
struct LiveContext {
    SourceContext source;
    LiveLog& log;
    const TelemetryStore& store;
    const int& selectedField;
    // The record the record view stands at, as the front-end last told it.
    const int& shownRecord;
};

struct LiveFrameCounts {
    std::int64_t handled = 0;       // decoded, and logged when the log took them
    std::int64_t logged = 0;        // in the live log
    std::int64_t tooLong = 0;       // payload above the limit, passed over
    std::int64_t timestamps = 0;    // timestamp frames, passed over
    std::int64_t cut = 0;           // frames cut off by the end of a connection
    std::int64_t droppedBytes = 0;  // their bytes, with the opening FEND
};

class LiveFrameHandler {
  public:
    // Of a frame that grows past this without a FEND only this much is kept; it
    // is passed over as too long, with its length.
    static constexpr std::size_t maxBufferedBytes = 64 * 1024;
    // The AX.25 frame and its closing FEND; longer payloads are passed over.
    static constexpr std::size_t maxPayloadBytes = 90;
    // Arrivals handed in while a frame is being handled wait in a buffer this large.
    static constexpr std::size_t maxPendingBytes = 4 * 1024 * 1024;

    // The server the frames come from ("HOST:PORT"), kept with each of them;
    // the frames ledger numbers its frames from 1 on each connection.
    explicit LiveFrameHandler(std::string source = {}) : source_(std::move(source)) {}

    // One data arrival, cut wherever the network cut it. Arrivals handed in
    // while one is being handled wait for it and are handled with its context.
    void receive(std::string_view bytes, const LiveContext& context);
    // The connection ended or a new one begins: a frame still open is dropped
    // and its bytes counted.
    void endOfStream();

    std::size_t bufferedBytes() const { return deframer_.bufferedBytes() + pending_.size(); }
    const LiveFrameCounts& counts() const { return counts_; }
    const std::string& source() const { return source_; }
    // Told of each frame once the daily log has had it (taken or refused): its
    // AX.25 bytes and its arrival time in Unix milliseconds. Sharing queues it here.
    void setOnLogged(std::function<void(std::string_view ax25, std::int64_t arrived)> onLogged) {
        onLogged_ = std::move(onLogged);
    }
    // When the newest frame was handled; absent before the first.
    std::optional<std::chrono::steady_clock::time_point> newestFrame() const {
        return newestFrame_;
    }

  private:
    void handleFrame(std::string_view raw, const LiveContext& context);
    void handleTooLong(const TooLongFrame& frame, const LiveContext& context);
    // The frame's origin, numbered on the connection and stamped when a ledger keeps it.
    FrameOrigin nextOrigin(FrameObserver* frames);
    void endConnection();
    static void refreshView(const LiveContext& context);

    KissDeframer deframer_{maxBufferedBytes};
    LiveFrameCounts counts_;
    std::string source_;
    std::optional<std::chrono::steady_clock::time_point> newestFrame_;
    std::string frame_;     // de-escaped frame, reused
    std::string received_;  // the frame as it arrived, with its FENDs, reused
    bool receiving_ = false;
    std::string pending_;                   // bytes that arrived while a frame was being handled
    std::vector<std::size_t> pendingEnds_;  // where in them a connection ended
    std::uint64_t connectionFrames_ = 0;    // frames on the current connection
    std::function<void(std::string_view, std::int64_t)> onLogged_;
};

}  // namespace quernavil
