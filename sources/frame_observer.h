// How the frame sources tell an observer (the frames ledger) about every frame
// they read: where it came from, whether it goes to the decoder, and what the
// decoder made of it. Without an observer the sources work exactly as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kiss.h"
#include "reception_time.h"
#include "telemetry_decoder.h"

namespace quernavil {

struct FrameOrigin {
    std::string_view source;     // the file's path, or the live server as HOST:PORT
    std::uint64_t position = 0;  // byte offset in a KISS file, line number in an
                                 // export, frame number on a live connection
    ReceptionTime received;
};

// Why a source passed a frame over without decoding it.
enum class PassedOver : std::uint8_t {
    TooShort,  // a KISS frame too short to carry telemetry
    TooLong,   // an export frame, or a live payload, above its source's limit
    Repeat,    // an export line equal to the line before it
};

class FrameObserver {
  public:
    // Names the frame between frameToDecode and frameDecoded, so that a frame
    // handled while another is being decoded cannot take its place.
    using Ticket = std::uint64_t;

    virtual ~FrameObserver() = default;
    // A frame the source is about to decode; nothing when it is to be passed
    // over instead (the same record reached the decoder before).
    virtual std::optional<Ticket> frameToDecode(const FrameOrigin& origin,
                                                std::string_view ax25) = 0;
    virtual void frameDecoded(Ticket ticket, const DecodeOutcome& outcome) = 0;
    virtual void framePassedOver(const FrameOrigin& origin, std::string_view ax25,
                                 PassedOver why) = 0;
    // A frame above its source's limit of which only the first bytes were kept:
    // `kept` of an AX.25 frame `length` bytes long. It is passed over as too long.
    virtual void frameTooLong(const FrameOrigin& origin, std::string_view kept,
                              std::uint64_t length) = 0;
};

}  // namespace quernavil
