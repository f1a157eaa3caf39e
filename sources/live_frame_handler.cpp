#include "live_frame_handler.h"

#include <algorithm>
#include <utility>

#include "kiss.h"

namespace quernavil {

LiveFrameHandler::LiveFrameHandler(AppState& state, TelemetryDecoder& decoder, LiveWindow& window,
                                   LiveLog& log)
    : state_(state), decoder_(decoder), window_(window), log_(log) {}

void LiveFrameHandler::receive(std::string_view bytes) {
    // A window that lets events run while it refreshes could hand us the next
    // arrival in the middle of a frame; keep it for after this one, in order.
    if (receiving_) {
        // Bytes beyond the bound are lost; the deframer finds its way back at the next FEND.
        if (pending_.size() + bytes.size() <= maxPendingBytes) pending_.append(bytes);
        return;
    }
    receiving_ = true;
    const auto onFrame = [this](std::string_view raw) { handleFrame(raw); };
    deframer_.feed(bytes, onFrame);
    while (!pending_.empty() || !pendingEnds_.empty()) {
        const std::string more = std::exchange(pending_, {});
        const std::vector<std::size_t> ends = std::exchange(pendingEnds_, {});
        std::size_t done = 0;
        for (const std::size_t end : ends) {
            deframer_.feed(std::string_view(more).substr(done, end - done), onFrame);
            endConnection();
            done = end;
        }
        deframer_.feed(std::string_view(more).substr(done), onFrame);
    }
    receiving_ = false;
}

void LiveFrameHandler::endOfStream() {
    // Mid-frame, the end waits in its place among the bytes that came before and after it.
    if (receiving_) {
        pendingEnds_.push_back(pending_.size());
        return;
    }
    endConnection();
}

void LiveFrameHandler::endConnection() {
    deframer_.finish();
    connectionFrames_ = 0;
}

void LiveFrameHandler::handleFrame(std::string_view raw) {
    unescapeKiss(raw, frame_);
    if (frame_.front() == timestampCommand) {
        ++counts_.timestamps;
        return;
    }
    // What follows the command byte is the AX.25 frame; with the closing FEND it
    // is the payload that the length limit counts.
    const std::string_view ax25 = std::string_view(frame_).substr(1);
    FrameOrigin origin{origin_, ++connectionFrames_, {}};
    if (observer_) origin.received = arrivalTime(std::chrono::system_clock::now());
    if (ax25.size() + 1 > maxPayloadBytes) {
        ++counts_.tooLong;
        if (observer_) observer_->framePassedOver(origin, ax25, PassedOver::TooLong);
        return;
    }
    received_.assign(1, FEND);
    received_.append(raw);
    received_.push_back(FEND);

    // A frame held back as a duplicate changes nothing shown, but the station's
    // log still keeps every frame it heard.
    if (decodeFrame(decoder_, observer_, origin, ax25)) refreshWindow();

    const LiveLogAppend appended = log_.append(received_);
    window_.setStatusLine(liveLogStatus(appended));
    if (const auto message = liveLogMessage(appended.problem);
        message && !window_.messageBoxOpen()) {
        window_.showMessageBox(*message);
    }
    ++counts_.handled;
}

void LiveFrameHandler::refreshWindow() {
    const std::int32_t decodedCount = state_.store.decodedCount();
    const int record = std::min<std::int32_t>(decodedCount, maxRecordNumber);
    std::string counter = "#";
    counter += std::to_string(window_.scrollValue());
    counter += " / ";
    counter += std::to_string(decodedCount);
    window_.setRecordCounter(counter);
    window_.setScrollMaximum(record);
    window_.showRecord(record);
    window_.selectField(state_.selectedField);
}

}  // namespace quernavil
