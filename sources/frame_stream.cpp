/*
 * Reports each frame through onFrame_ as soon as its result is known and then drops it. hold
 * builds a Held with the stored bytes and the next n; tell counts it for its source and calls
 * onFrame_. A frame bound for the decoder waits in atDecoder_ between frameToDecode and
 * frameDecoded, with n - 1 as its ticket. With merging on, a frame reaching the decoder with a new
 * text also has its stored bytes copied into blocks_ with a Compared record, from which keyOf
 * rebuilds its key for the index.
 */
#include "frame_stream.h"

#include <algorithm>
#include <cstring>

namespace quernavil {

FrameStream::FrameStream(bool mergeDuplicates) {
    setMergeDuplicates(mergeDuplicates);
}

FrameStream::~FrameStream() = default;

void FrameStream::setMergeDuplicates(bool on) {
    if (!on) {
        index_.reset();
    } else if (!index_) {
        index_ = std::make_unique<MergeIndex>();
    }
}

std::size_t FrameStream::memoryBytes() const {
    std::size_t total = blocks_.memoryBytes() + sources_.memoryBytes() +
                        compared_.capacity() * sizeof(Compared) +
                        (index_ ? index_->memoryBytes() : 0);
    for (const Held& held : atDecoder_) total += sizeof held + held.stored.capacity();
    return total;
}

MergeKey FrameStream::keyOf(std::size_t index) const {
    // compared_ is sorted by index, since records are appended in the order of n; only indices
    // inserted into index_ are looked up, and each has its record.
    const auto kept = std::lower_bound(
        compared_.begin(), compared_.end(), index,
        [](const Compared& frame, std::size_t wanted) { return frame.index < wanted; });
    // The view ends at the kept bytes; for a cut frame storedMergeKey finds the trailer copied
    // right behind them.
    return storedMergeKey(
        {blocks_.at(kept->place), std::min<std::size_t>(kept->length, keptFrameBytes)},
        kept->length);
}

std::optional<FrameObserver::Ticket> FrameStream::frameToDecode(const FrameOrigin& origin,
                                                                std::string_view ax25) {
    // A frame without a telemetry text carries no record: it is nobody's duplicate.
    Sha256Digest digest;
    const MergeKey key = index_ ? MergeKey::of(ax25, digest) : MergeKey{};
    const auto keyOf = [this](std::size_t i) { return this->keyOf(i); };
    if (key.length > 0) {
        if (const auto first = index_->find(key, keyOf)) {
            Held held = hold(origin, ax25, FrameResult::Duplicate);
            // first is zero-based; duplicateOf is that frame's n.
            held.frame.duplicateOf = *first + 1;
            tell(held);
            return std::nullopt;
        }
    }
    // The reference is used only before atDecoder_ grows again, which could move it.
    Held& held = atDecoder_.emplace_back(hold(origin, ax25, FrameResult::Pending));
    const std::size_t index = held.frame.n - 1;
    if (key.length > 0) {
        // Kept for merging: only frames that reached the decoder, never cut by a source.
        Compared kept{static_cast<std::uint32_t>(index),
                      static_cast<std::uint32_t>(held.frame.length), 0};
        // held.stored includes the trailer, so a cut frame's key can still be rebuilt after the
        // Held is told and dropped.
        std::memcpy(blocks_.reserve(held.stored.size(), kept.place), held.stored.data(),
                    held.stored.size());
        compared_.push_back(kept);
        index_->insert(index, keyOf);
    }
    return index;
}

void FrameStream::frameDecoded(Ticket ticket, const DecodeOutcome& outcome) {
    const auto held = std::find_if(atDecoder_.begin(), atDecoder_.end(),
                                   [ticket](const Held& h) { return h.frame.n == ticket + 1; });
    if (held == atDecoder_.end()) return;
    held->frame.result = resultOf(outcome);
    if (held->frame.result == FrameResult::Stored || held->frame.result == FrameResult::Partial) {
        held->frame.type = outcome.type;
        held->frame.row = outcome.row;
    }
    // Moved out before erase, which shifts later elements over this one; tell then runs on the
    // copy.
    Held told = std::move(*held);
    atDecoder_.erase(held);
    tell(told);
}

void FrameStream::framePassedOver(const FrameOrigin& origin, std::string_view ax25,
                                  PassedOver why) {
    if (why == PassedOver::TooLong) return frameTooLong(origin, ax25, ax25.size());
    Held held = hold(origin, ax25, resultOf(why));
    tell(held);
}

void FrameStream::frameTooLong(const FrameOrigin& origin, std::string_view kept,
                               std::uint64_t length) {
    // Cut to the kept bytes, hold stores no trailer; the whole length is set after, at least the
    // kept count, so 20 kept with length 10 give 20.
    kept = kept.substr(0, keptFrameBytes);
    Held held = hold(origin, kept, FrameResult::TooLong);
    held.frame.length = std::clamp<std::uint64_t>(length, kept.size(), UINT32_MAX);
    tell(held);
}

FrameStream::Held FrameStream::hold(const FrameOrigin& origin, std::string_view ax25,
                                    FrameResult result) {
    // A frame beyond 4 GiB cannot come from any source; the length keeps 32 bits.
    if (ax25.size() > UINT32_MAX) ax25 = ax25.substr(0, UINT32_MAX);
    Held held;
    held.source = sources_.idOf(origin.source);
    held.stored.resize(storedFrameSize(ax25));
    writeStoredFrame(held.stored.data(), ax25);
    // count_ advances for every frame, duplicates and passed-over ones included, so n is arrival
    // order from 1.
    held.frame.n = ++count_;
    held.frame.position = origin.position;
    held.frame.received = origin.received;
    held.frame.result = result;
    held.frame.length = ax25.size();
    return held;
}

void FrameStream::tell(Held& held) {
    sources_.count(held.source, held.frame.result);
    // Without a callback the frame is still counted, but its views are never set.
    if (!onFrame_) return;
    // Pointed at only now: the held frame may have moved since.
    held.frame.source = sources_.name(held.source);
    // Drops a cut frame's trailer: if keptFrameBytes were 100, a 150-byte frame would show its
    // first 100 bytes.
    held.frame.bytes = std::string_view(held.stored)
                           .substr(0, std::min<std::size_t>(held.frame.length, keptFrameBytes));
    onFrame_(held.frame);
}

}  // namespace quernavil
