// Splits a KISS byte stream into frames, a byte at a time, however the stream
// arrives; shared by the file import and the live receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kiss.h"

namespace quernavil {

class KissDeframer {
  public:
    explicit KissDeframer(std::size_t maxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

    // Calls onFrame(std::string_view raw) for every complete frame: the raw, still
    // escaped bytes between its opening and closing FEND (never empty). Every FEND
    // ends the current frame; FEND FEND (empty frame) is passed over; bytes before
    // the first FEND ever seen are discarded; a frame that grows past maxFrameBytes
    // without a FEND is discarded up to the next FEND. Works however the input is
    // cut into feed() calls.
    template <class OnFrame>
    void feed(std::string_view bytes, OnFrame&& onFrame);

    // At end of input: the raw bytes of a frame that the end cut off (opened by a
    // FEND, not closed), if any; resets to the state before the first FEND.
    std::optional<std::string> finish();

    std::size_t bufferedBytes() const { return buffer_.size(); }
    // While onFrame runs, and for the frame finish() returns: how many bytes
    // were fed before the frame's first byte (the byte after its opening FEND).
    std::uint64_t frameStart() const { return frameStart_; }

  private:
    enum class State { BeforeFirstFend, InFrame, Discarding };

    // Takes the bytes of the current frame up to (not including) the next FEND.
    void collect(std::string_view part);

    std::size_t maxFrameBytes_;
    State state_ = State::BeforeFirstFend;
    std::string buffer_;     // the open frame's bytes when it spans feed() calls
    std::uint64_t fed_ = 0;  // bytes fed before the current piece of input
    std::uint64_t frameStart_ = 0;
};

template <class OnFrame>
void KissDeframer::feed(std::string_view bytes, OnFrame&& onFrame) {
    while (!bytes.empty()) {
        const void* hit = std::memchr(bytes.data(), static_cast<unsigned char>(FEND), bytes.size());
        if (hit == nullptr) {
            if (state_ != State::BeforeFirstFend) collect(bytes);
            fed_ += bytes.size();
            return;
        }
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
        const std::string_view part = bytes.substr(0, at);
        if (state_ == State::InFrame) {
            if (buffer_.empty()) {
                // The whole frame lies in this piece of input: hand it on without a copy.
                if (!part.empty() && part.size() <= maxFrameBytes_) onFrame(part);
            } else {
                collect(part);
                if (state_ == State::InFrame && !buffer_.empty()) {
                    onFrame(std::string_view(buffer_));
                }
            }
        }
        buffer_.clear();
        state_ = State::InFrame;
        fed_ += at + 1;
        frameStart_ = fed_;
        bytes.remove_prefix(at + 1);
    }
}

}  // namespace quernavil
