#include "kiss_deframer.h"

namespace quernavil {

void KissDeframer::collect(std::string_view part) {
    if (state_ != State::InFrame) return;
    if (buffer_.size() + part.size() > maxFrameBytes_) {
        // Too long to be a frame of ours: drop it and wait for the next FEND.
        std::string().swap(buffer_);
        state_ = State::Discarding;
        return;
    }
    buffer_.append(part);
}

std::optional<std::string> KissDeframer::finish() {
    std::optional<std::string> cut;
    if (state_ == State::InFrame && !buffer_.empty()) cut = std::move(buffer_);
    buffer_.clear();
    state_ = State::BeforeFirstFend;
    return cut;
}

}  // namespace quernavil
