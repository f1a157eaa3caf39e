// What a frame source reaches of the session it reads for: the decoder, the view
// it reports through and the frames ledger when one is kept. The session hands
// it over for each import and each live arrival; the sources never see the
// session itself.
#pragma once

#include "frame_observer.h"
#include "telemetry_decoder.h"
#include "telemetry_view.h"

namespace quernavil {

struct SourceContext {
    TelemetryDecoder& decoder;
    TelemetryView& view;
    FrameObserver* frames = nullptr;
};

}  // namespace quernavil
