// Handles the bytes that arrive on the live connection: cuts them into KISS
// frames, decodes each data frame, refreshes the view and appends the frame
// to the daily live log. Part of the session (session.h), which the window and
// the headless live command both own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiss_deframer.h"

namespace quernavil {

class Session;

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

    // Decodes through the session's decoder, shows through its view and logs to its live log.
    explicit LiveFrameHandler(Session& session);

    // One data arrival, cut wherever the network cut it.
    void receive(std::string_view bytes);
    // The connection ended or a new one begins: a frame still open is dropped.
    void endOfStream();

    // How the frames ledger names the server: HOST:PORT. Frames are numbered from
    // 1 on each connection.
    void setSourceName(std::string name) { sourceName_ = std::move(name); }

    std::size_t bufferedBytes() const { return deframer_.bufferedBytes() + pending_.size(); }
    const LiveFrameCounts& counts() const { return counts_; }

  private:
    void handleFrame(std::string_view raw);
    void endConnection();
    void refreshView();

    Session& session_;
    KissDeframer deframer_{maxBufferedBytes};
    LiveFrameCounts counts_;
    std::string frame_;     // de-escaped frame, reused
    std::string received_;  // the frame as it arrived, with its FENDs, reused
    bool receiving_ = false;
    std::string pending_;                   // bytes that arrived while a frame was being handled
    std::vector<std::size_t> pendingEnds_;  // where in them a connection ended
    std::string sourceName_;
    std::uint64_t connectionFrames_ = 0;  // frames on the current connection
};

}  // namespace quernavil
