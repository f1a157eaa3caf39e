/*
 * Records every frame a source reports as an Entry in fixed-size chunks, with its stored bytes in
 * blocks_ and per-source counts in sources_. Each frame goes through add, which appends an entry
 * with a provisional result, then finish, which sets the result, counts it and calls onFrame_. A
 * frame bound for the decoder stays Pending between frameToDecode and frameDecoded, and its ticket
 * is its index. With merging on, index_ holds the indices of frames that reached the decoder,
 * keyed through keyOf, which rebuilds each key from the stored bytes.
 */
#include "frame_ledger.h"

#include <algorithm>
#include <new>

namespace quernavil {

FrameLedger::FrameLedger(bool mergeDuplicates) {
    setMergeDuplicates(mergeDuplicates);
}

FrameLedger::~FrameLedger() = default;

void FrameLedger::setMergeDuplicates(bool on) {
    if (!on) {
        index_.reset();
        return;
    }
    // Already on: the existing index is kept, not rebuilt.
    if (index_) return;
    index_ = std::make_unique<MergeIndex>();
    const auto keyOf = [this](std::size_t i) { return this->keyOf(i); };
    for (std::size_t i = 0; i < entryCount_; ++i) {
        if (!reachedDecoder(entryAt(i).result)) continue;
        const MergeKey key = keyOf(i);
        // A key already found belongs to an earlier frame, so only the first of equal texts is
        // indexed, as frameToDecode does; frames without a text (length 0) are skipped.
        if (key.length > 0 && !index_->find(key, keyOf)) index_->insert(i, keyOf);
    }
}

LedgerFrame FrameLedger::frame(std::size_t index) const {
    const Entry& entry = entryAt(index);
    LedgerFrame frame;
    // n is one-based: entry 0 is frame 1.
    frame.n = index + 1;
    frame.source = sources_.name(entry.source);
    frame.position = entry.position;
    frame.received = {entry.receivedMilliseconds, entry.precision};
    frame.result = entry.result;
    if (entry.result == FrameResult::Stored || entry.result == FrameResult::Partial) {
        frame.type = static_cast<RecordType>(entry.recordType);
        frame.row = static_cast<int>(entry.detail);
    } else if (entry.result == FrameResult::Duplicate) {
        // detail holds the first frame's zero-based index; adding 1 gives that frame's n, so a
        // duplicate of entry 4 reads duplicateOf 5.
        frame.duplicateOf = std::uint64_t{entry.detail} + 1;
    }
    frame.length = entry.length;
    frame.bytes = bytes(index);
    return frame;
}

std::string_view FrameLedger::bytes(std::size_t index) const {
    const Entry& entry = entryAt(index);
    const char* at = blocks_.at(entry.bytesAt);
    // A too-long frame shows the detail bytes kept of it; any other shows its whole length up to
    // keptBytes, since what lies behind that is the merging trailer, not frame bytes.
    if (entry.result == FrameResult::TooLong) return {at, entry.detail};
    return {at, std::min<std::size_t>(entry.length, keptBytes)};
}

MergeKey FrameLedger::keyOf(std::size_t index) const {
    // For a frame longer than keptBytes, storedMergeKey reads the trailer right behind this view,
    // so the view must end exactly at the kept bytes.
    return storedMergeKey(bytes(index), entryAt(index).length);
}

std::size_t FrameLedger::memoryBytes() const {
    return entryChunks_.size() * frameChunkBytes + blocks_.memoryBytes() + sources_.memoryBytes() +
           (index_ ? index_->memoryBytes() : 0);
}

std::optional<FrameObserver::Ticket> FrameLedger::frameToDecode(const FrameOrigin& origin,
                                                                std::string_view ax25) {
    // A frame without a telemetry text carries no record: it is nobody's duplicate.
    Sha256Digest digest;
    // The key's digest view may point into this local digest, so the key is used only within this
    // call.
    const MergeKey key = index_ ? MergeKey::of(ax25, digest) : MergeKey{};
    const auto keyOf = [this](std::size_t i) { return this->keyOf(i); };
    if (key.length > 0) {
        if (const auto first = index_->find(key, keyOf)) {
            // The duplicate is stored too, with detail naming the first frame, and finished at
            // once; the caller gets no ticket and does not decode it.
            const std::size_t index = add(origin, ax25, FrameResult::Duplicate);
            entryAt(index).detail = static_cast<std::uint32_t>(*first);
            finish(index, FrameResult::Duplicate);
            return std::nullopt;
        }
    }
    const std::size_t index = add(origin, ax25, FrameResult::Pending);
    // The bytes were written by add before this, since insert hashes the frame through keyOf,
    // which reads them back.
    if (key.length > 0) index_->insert(index, keyOf);
    return index;
}

void FrameLedger::frameDecoded(Ticket ticket, const DecodeOutcome& outcome) {
    const auto index = static_cast<std::size_t>(ticket);
    // A ticket past the end, or of a frame already finished, is ignored, so a repeated call
    // changes nothing.
    if (index >= entryCount_ || entryAt(index).result != FrameResult::Pending) return;
    const FrameResult result = resultOf(outcome);
    if (result == FrameResult::Stored || result == FrameResult::Partial) {
        entryAt(index).recordType = static_cast<std::uint8_t>(indexOf(outcome.type));
        entryAt(index).detail = static_cast<std::uint32_t>(outcome.row);
    }
    finish(index, result);
}

void FrameLedger::framePassedOver(const FrameOrigin& origin, std::string_view ax25,
                                  PassedOver why) {
    if (why == PassedOver::TooLong) return frameTooLong(origin, ax25, ax25.size());
    const FrameResult result = resultOf(why);
    finish(add(origin, ax25, result), result);
}

void FrameLedger::frameTooLong(const FrameOrigin& origin, std::string_view kept,
                               std::uint64_t length) {
    // Never compared for merging: only the kept bytes are stored, no more.
    kept = kept.substr(0, keptBytes);
    const std::size_t index = add(origin, kept, FrameResult::TooLong);
    Entry& entry = entryAt(index);
    // At least the kept count and within 32 bits: 500 kept bytes with length 100 give 500; a
    // length above UINT32_MAX gives UINT32_MAX.
    entry.length =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(length, kept.size(), UINT32_MAX));
    entry.detail = static_cast<std::uint32_t>(kept.size());
    finish(index, FrameResult::TooLong);
}

std::size_t FrameLedger::add(const FrameOrigin& origin, std::string_view ax25, FrameResult result) {
    // A frame beyond 4 GiB cannot come from any source; the length field keeps 32 bits.
    if (ax25.size() > UINT32_MAX) ax25 = ax25.substr(0, UINT32_MAX);
    const std::size_t index = entryCount_;
    if (entryCount_ == entryChunks_.size() * entriesPerChunk) {
        entryChunks_.push_back(allocateFrameChunk(frameChunkBytes));
    }
    // Entry{} value-initializes the slot, so detail and recordType start at zero until set.
    Entry* entry = new (reinterpret_cast<Entry*>(entryChunks_[index / entriesPerChunk].get()) +
                        index % entriesPerChunk) Entry{};
    writeStoredFrame(blocks_.reserve(storedFrameSize(ax25), entry->bytesAt), ax25);
    ++entryCount_;
    entry->position = origin.position;
    entry->receivedMilliseconds = origin.received.milliseconds;
    entry->length = static_cast<std::uint32_t>(ax25.size());
    entry->source = sources_.idOf(origin.source);
    entry->result = result;
    entry->precision = origin.received.precision;
    return index;
}

void FrameLedger::finish(std::size_t index, FrameResult result) {
    Entry& entry = entryAt(index);
    entry.result = result;
    // A frame is counted for its source here, with its final result; a Pending one only once
    // frameDecoded finishes it.
    sources_.count(entry.source, result);
    if (onFrame_) onFrame_(index);
}

}  // namespace quernavil
