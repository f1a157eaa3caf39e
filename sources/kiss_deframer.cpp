/*
 * Holds the out-of-line parts of the deframer. collect buffers a frame that spans feed() calls and
 * switches it to the too-long state, and finish() hands over the frame cut off by the end of the
 * input, then resets.
 */
#include "kiss_deframer.h"

namespace quernavil {

void KissDeframer::collect(std::string_view part) {
    const auto escapes = [](std::string_view bytes) {
        return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), FESC));
    };
    if (state_ == State::InFrame && buffer_.size() + part.size() > maxFrameBytes_) {
        // Too long to be a frame of ours: keep its first bytes and count the rest.
        state_ = State::TooLong;
        tooLongRaw_ = buffer_.size();
        tooLongEscapes_ = escapes(buffer_);
        // Only enough of part to fill the buffer to the cap is kept. For example, with cap 10, 8
        // bytes buffered and a 5-byte part, 2 bytes are kept and tooLongRaw_ reaches 13.
        buffer_.append(part.substr(0, maxFrameBytes_ - buffer_.size()));
    }
    if (state_ == State::TooLong) {
        tooLongRaw_ += part.size();
        tooLongEscapes_ += escapes(part);
        return;
    }
    if (state_ == State::InFrame) buffer_.append(part);
}

std::optional<std::string> KissDeframer::finish() {
    std::optional<std::string> cut;
    if (state_ != State::BeforeFirstFend && !buffer_.empty()) cut = std::move(buffer_);
    buffer_.clear();
    state_ = State::BeforeFirstFend;
    tooLongRaw_ = 0;
    tooLongEscapes_ = 0;
    return cut;
}

}  // namespace quernavil
