// Splits a KISS byte stream into frames, a byte at a time, however the stream
// arrives; shared by the file import and the live receiver.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kiss.h"

namespace quernavil {

// A frame that grew past the deframer's limit: its first bytes and its size.
struct TooLongFrame {
    std::string_view kept;   // the first maxFrameBytes raw (still escaped) bytes
    std::uint64_t rawBytes;  // all of its raw bytes between the FENDs
    std::uint64_t length;    // de-escaped: rawBytes less one for each FESC
};

class KissDeframer {
  public:
    explicit KissDeframer(std::size_t maxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

    // Calls onFrame(std::string_view raw) for every complete frame: the raw, still
    // escaped bytes between its opening and closing FEND (never empty). Every FEND
    // ends the current frame; FEND FEND (empty frame) is passed over; bytes before
    // the first FEND ever seen are discarded. A frame that grows past maxFrameBytes
    // keeps only its first maxFrameBytes bytes and goes to onTooLong(const
    // TooLongFrame&) at its closing FEND instead. Works however the input is cut
    // into feed() calls.
    template <class OnFrame, class OnTooLong>
    void feed(std::string_view bytes, OnFrame&& onFrame, OnTooLong&& onTooLong);
    // Without onTooLong, a frame too long is dropped.
    template <class OnFrame>
    void feed(std::string_view bytes, OnFrame&& onFrame) {
        feed(bytes, onFrame, [](const TooLongFrame&) {});
    }

    // Before finish(): the frame that the end of input cuts off, if any, was too long.
    bool openFrameTooLong() const { return state_ == State::TooLong; }
    // Before finish(): the raw bytes of that frame, and its de-escaped length.
    std::uint64_t openFrameRawBytes() const {
        return state_ == State::TooLong ? tooLongRaw_ : buffer_.size();
    }
    std::uint64_t openFrameLength() const {
        return state_ == State::TooLong
                   ? tooLongRaw_ - tooLongEscapes_
                   : buffer_.size() - static_cast<std::uint64_t>(
                                          std::count(buffer_.begin(), buffer_.end(), FESC));
    }

    // At end of input: the raw bytes of a frame that the end cut off (opened by a
    // FEND, not closed), if any (of a frame too long, its kept bytes); resets to
    // the state before the first FEND.
    std::optional<std::string> finish();

    std::size_t bufferedBytes() const { return buffer_.size(); }
    // While onFrame runs, and for the frame finish() returns: how many bytes
    // were fed before the frame's first byte (the byte after its opening FEND).
    std::uint64_t frameStart() const { return frameStart_; }

  private:
    enum class State { BeforeFirstFend, InFrame, TooLong };

    // Takes the bytes of the current frame up to (not including) the next FEND.
    void collect(std::string_view part);

    std::size_t maxFrameBytes_;
    State state_ = State::BeforeFirstFend;
    std::string buffer_;     // the open frame's bytes when it spans feed() calls
    std::uint64_t fed_ = 0;  // bytes fed before the current piece of input
    std::uint64_t frameStart_ = 0;
    std::uint64_t tooLongRaw_ = 0;      // the open frame's raw bytes, once too long
    std::uint64_t tooLongEscapes_ = 0;  // and the FESC bytes among them
};

template <class OnFrame, class OnTooLong>
void KissDeframer::feed(std::string_view bytes, OnFrame&& onFrame, OnTooLong&& onTooLong) {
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
        if (state_ == State::InFrame && buffer_.empty() && part.size() <= maxFrameBytes_) {
            // The whole frame lies in this piece of input: hand it on without a copy.
            if (!part.empty()) onFrame(part);
        } else if (state_ != State::BeforeFirstFend) {
            collect(part);
            if (state_ == State::TooLong) {
                onTooLong(TooLongFrame{buffer_, tooLongRaw_, tooLongRaw_ - tooLongEscapes_});
            } else if (!buffer_.empty()) {
                onFrame(std::string_view(buffer_));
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
