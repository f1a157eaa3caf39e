// Every frame of a session: where it came from, when it was received, what
// became of it, and its bytes (the first 64 KiB of a longer one). It observes
// the sources and the decoder; with merging on it also holds back a frame whose
// telemetry text reached the decoder before. Compact: a million frames of
// telemetry take some 100 MiB. The station logger, which runs for months, uses
// FrameStream instead (frame_stream.h): it tells each frame and forgets it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "frame_blocks.h"
#include "frame_merging.h"
#include "ledger_frame.h"

namespace quernavil {

class FrameLedger : public FrameObserver {
  public:
    static constexpr std::size_t keptBytes = keptFrameBytes;

    explicit FrameLedger(bool mergeDuplicates = false);
    ~FrameLedger() override;

    // Switching it on indexes the frames that already reached the decoder.
    void setMergeDuplicates(bool on);
    bool mergeDuplicates() const { return index_ != nullptr; }

    std::size_t size() const { return entryCount_; }
    LedgerFrame frame(std::size_t index) const;
    std::uint32_t sourceIndex(std::size_t index) const { return entryAt(index).source; }
    FrameResult result(std::size_t index) const { return entryAt(index).result; }
    // The frame's kept bytes: all of them up to keptBytes.
    std::string_view bytes(std::size_t index) const;
    // In the order the sources first appeared.
    const std::vector<SourceSummary>& sources() const { return sources_.sources(); }
    // What the ledger holds in memory, in bytes.
    std::size_t memoryBytes() const;

    // Called with each frame's index once its result is known, in the order
    // the results become known (the order of n, unless a frame arrives while
    // another is being decoded).
    void setOnFrame(std::function<void(std::size_t index)> onFrame) {
        onFrame_ = std::move(onFrame);
    }

    std::optional<Ticket> frameToDecode(const FrameOrigin& origin, std::string_view ax25) override;
    void frameDecoded(Ticket ticket, const DecodeOutcome& outcome) override;
    void framePassedOver(const FrameOrigin& origin, std::string_view ax25, PassedOver why) override;
    void frameTooLong(const FrameOrigin& origin, std::string_view kept,
                      std::uint64_t length) override;

  private:
    struct Entry {
        std::uint64_t bytesAt;  // the stored frame's place in blocks_
        std::uint64_t position;
        std::int64_t receivedMilliseconds;
        std::uint32_t length;  // of the whole frame; keptBytes at most are at bytesAt
        // Stored, Partial: the row; Duplicate: index of the first; TooLong: the
        // bytes kept, which of a frame cut by its source are fewer than keptBytes.
        std::uint32_t detail;
        std::uint32_t source;
        FrameResult result;
        ReceptionTime::Precision precision;
        std::uint8_t recordType;
    };
    static constexpr std::size_t entriesPerChunk = frameChunkBytes / sizeof(Entry);

    Entry& entryAt(std::size_t index) {
        return reinterpret_cast<Entry*>(
            entryChunks_[index / entriesPerChunk].get())[index % entriesPerChunk];
    }
    const Entry& entryAt(std::size_t index) const {
        return const_cast<FrameLedger&>(*this).entryAt(index);
    }
    std::size_t add(const FrameOrigin& origin, std::string_view ax25, FrameResult result);
    void finish(std::size_t index, FrameResult result);
    MergeKey keyOf(std::size_t index) const;

    std::vector<FrameChunk> entryChunks_;
    std::size_t entryCount_ = 0;
    FrameBlocks blocks_;
    SourceTally sources_;
    std::unique_ptr<MergeIndex> index_;  // with merging on
    std::function<void(std::size_t)> onFrame_;
};

}  // namespace quernavil
