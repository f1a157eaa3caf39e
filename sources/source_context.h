// What a frame source reaches of the session it reads for: the decoder, the view
// it reports through and the frames ledger when one is kept. The session hands
// it over for each import and each live arrival; the sources never see the
// session itself. Every source decodes a frame the same way (decodeFrame).
#pragma once

#include <optional>
#include <string_view>

#include "frame_observer.h"
#include "kiss.h"
#include "telemetry_decoder.h"
#include "telemetry_view.h"

namespace quernavil {

struct SourceContext {
    TelemetryDecoder& decoder;
    TelemetryView& view;
    FrameObserver* frames = nullptr;
};

// Decodes the telemetry text of `ax25` and tells the observer, if any. False
// when the observer held the frame back, so that nothing of it was decoded.
inline bool decodeFrame(TelemetryDecoder& decoder, FrameObserver* observer,
                        const FrameOrigin& origin, std::string_view ax25) {
    if (observer == nullptr) {
        decoder.decodeRecord(cutTelemetryText(ax25), ax25);
        return true;
    }
    const std::optional<FrameObserver::Ticket> ticket = observer->frameToDecode(origin, ax25);
    if (!ticket) return false;
    observer->frameDecoded(*ticket, decoder.decode(cutTelemetryText(ax25), ax25));
    return true;
}

}  // namespace quernavil
