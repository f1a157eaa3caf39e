#include "live_frame_handler.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "kiss.h"

namespace quernavil {

void LiveFrameHandler::receive(std::string_view bytes, const LiveContext& context) {
    // A window that lets events run while it refreshes could hand us the next
    // arrival in the middle of a frame; keep it for after this one, in order.
    if (receiving_) {
        // Bytes beyond the bound are lost; the deframer finds its way back at the next FEND.
        if (pending_.size() + bytes.size() <= maxPendingBytes) pending_.append(bytes);
        return;
    }
    receiving_ = true;
    const auto onFrame = [this, &context](std::string_view raw) { handleFrame(raw, context); };
    const auto onTooLong = [this, &context](const TooLongFrame& frame) {
        handleTooLong(frame, context);
    };
    deframer_.feed(bytes, onFrame, onTooLong);
    while (!pending_.empty() || !pendingEnds_.empty()) {
        const std::string more = std::exchange(pending_, {});
        const std::vector<std::size_t> ends = std::exchange(pendingEnds_, {});
        std::size_t done = 0;
        for (const std::size_t end : ends) {
            deframer_.feed(std::string_view(more).substr(done, end - done), onFrame, onTooLong);
            endConnection();
            done = end;
        }
        deframer_.feed(std::string_view(more).substr(done), onFrame, onTooLong);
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
    const std::uint64_t openBytes = deframer_.openFrameRawBytes();
    if (deframer_.finish()) {
        ++counts_.cut;
        // The opening FEND came with them.
        counts_.droppedBytes += static_cast<std::int64_t>(openBytes) + 1;
    }
    connectionFrames_ = 0;
}

FrameOrigin LiveFrameHandler::nextOrigin(FrameObserver* frames) {
    FrameOrigin origin{source_, ++connectionFrames_, {}};
    if (frames || onLogged_) origin.received = arrivalTime(std::chrono::system_clock::now());
    return origin;
}

void LiveFrameHandler::handleTooLong(const TooLongFrame& frame, const LiveContext& context) {
    unescapeKiss(frame.kept, frame_);
    // A timestamp frame is known by its command byte, whatever its length.
    if (frame_.front() == timestampCommand) {
        ++counts_.timestamps;
        return;
    }
    ++counts_.tooLong;
    FrameObserver* frames = context.source.frames;
    if (!frames) return;
    const FrameOrigin origin = nextOrigin(frames);
    // The command byte is no part of the AX.25 frame.
    frames->frameTooLong(origin, std::string_view(frame_).substr(1), frame.length - 1);
}

void LiveFrameHandler::handleFrame(std::string_view raw, const LiveContext& context) {
    unescapeKiss(raw, frame_);
    if (frame_.front() == timestampCommand) {
        ++counts_.timestamps;
        return;
    }
    // What follows the command byte is the AX.25 frame; with the closing FEND it
    // is the payload that the length limit counts.
    const std::string_view ax25 = std::string_view(frame_).substr(1);
    FrameObserver* frames = context.source.frames;
    const FrameOrigin origin = nextOrigin(frames);
    if (ax25.size() + 1 > maxPayloadBytes) {
        ++counts_.tooLong;
        if (frames) frames->framePassedOver(origin, ax25, PassedOver::TooLong);
        return;
    }
    received_.assign(1, FEND);
    received_.append(raw);
    received_.push_back(FEND);

    // A frame held back as a duplicate changes nothing shown, but the station's
    // log still keeps every frame it heard.
    if (decodeFrame(context.source.decoder, frames, origin, ax25)) refreshView(context);

    TelemetryView& window = context.source.view;
    const LiveLogAppend appended = context.log.append(received_);
    window.setStatusLine(liveLogStatus(appended));
    if (const auto message = liveLogMessage(appended); message && !window.messageBoxOpen()) {
        window.showMessageBox(*message);
    }
    if (appended.directoryMadeAgain && !appended.outageEnded) {
        // The frame is logged, but the directory had gone: an outage that ended at once.
        if (!window.messageBoxOpen()) {
            LiveLogAppend missing;
            missing.error = FileError{appended.path, ENOENT};
            window.showMessageBox(*liveLogMessage(missing));
        }
        window.liveLogWritableAgain(0);
    }
    if (appended.outageEnded) window.liveLogWritableAgain(*appended.outageEnded);
    if (appended.problem() == LiveLogProblem::None) ++counts_.logged;
    ++counts_.handled;
    if (onLogged_) onLogged_(ax25, origin.received.milliseconds);
    newestFrame_ = std::chrono::steady_clock::now();
}

void LiveFrameHandler::refreshView(const LiveContext& context) {
    TelemetryView& window = context.source.view;
    const std::int32_t decodedCount = context.store.decodedCount();
    const int record = std::min<std::int32_t>(decodedCount, TelemetrySeries::maxRows);
    std::string counter = "#";
    counter += std::to_string(context.shownRecord);
    counter += " / ";
    counter += std::to_string(decodedCount);
    window.setRecordCounter(counter);
    window.setScrollMaximum(record);
    window.showRecord(record);
    window.selectField(context.selectedField);
}

}  // namespace quernavil
