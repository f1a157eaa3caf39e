// Handles the bytes that arrive on the live connection: cuts them into KISS
// frames, decodes each data frame, refreshes the window and appends the frame
// to the daily live log. Qt-free, so the window and the headless command share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "frame_observer.h"
#include "kiss_deframer.h"
#include "live_log.h"
#include "live_window.h"
#include "telemetry_decoder.h"

namespace quernavil {

struct LiveFrameCounts {
    std::int64_t handled = 0;     // decoded and logged
    std::int64_t tooLong = 0;     // payload above the limit, passed over
    std::int64_t timestamps = 0;  // timestamp frames, passed over
};

class LiveFrameHandler {
  public:
    // A partial frame that grows past this without a FEND is discarded.
    static constexpr std::size_t maxBufferedBytes = 64 * 1024;
    // The AX.25 frame and its closing FEND; longer payloads are passed over.
    static constexpr std::size_t maxPayloadBytes = 90;
    // The scroll bar and the record numbers are 16-bit.
    static constexpr int maxRecordNumber = 32767;
    // Arrivals handed in while a frame is being handled wait in a buffer this large.
    static constexpr std::size_t maxPendingBytes = 4 * 1024 * 1024;

    LiveFrameHandler(AppState& state, TelemetryDecoder& decoder, LiveWindow& window, LiveLog& log);

    // One data arrival, cut wherever the network cut it.
    void receive(std::string_view bytes);
    // The connection ended or a new one begins: a frame still open is dropped.
    void endOfStream();

    // Tells `observer` (the frames ledger) of every frame, numbered from 1 on
    // each connection, with its arrival time; `source` names the server as
    // HOST:PORT. A frame it holds back is logged but not decoded.
    void observeFrames(FrameObserver* observer, std::string source) {
        observer_ = observer;
        origin_ = std::move(source);
    }

    std::size_t bufferedBytes() const { return deframer_.bufferedBytes() + pending_.size(); }
    const LiveFrameCounts& counts() const { return counts_; }

  private:
    void handleFrame(std::string_view raw);
    void endConnection();
    void refreshWindow();

    AppState& state_;
    TelemetryDecoder& decoder_;
    LiveWindow& window_;
    LiveLog& log_;
    KissDeframer deframer_{maxBufferedBytes};
    LiveFrameCounts counts_;
    std::string frame_;     // de-escaped frame, reused
    std::string received_;  // the frame as it arrived, with its FENDs, reused
    bool receiving_ = false;
    std::string pending_;                   // bytes that arrived while a frame was being handled
    std::vector<std::size_t> pendingEnds_;  // where in them a connection ended
    FrameObserver* observer_ = nullptr;
    std::string origin_;                  // HOST:PORT
    std::uint64_t connectionFrames_ = 0;  // frames on the current connection
};

}  // namespace quernavil
