// The frames ledger of a program that runs for months (the station logger) or
// reads without end (the archive import, the share command): it tells each frame
// once its result is known and forgets it then. What stays is what merging
// compares (the kept bytes of each frame that reached the decoder with a text
// not seen before), so it does not grow with every frame, nor at all without
// merging.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame_blocks.h"
#include "frame_merging.h"
#include "ledger_frame.h"

namespace quernavil {

class FrameStream : public FrameObserver {
  public:
    using OnFrame = std::function<void(const LedgerFrame& frame)>;

    explicit FrameStream(bool mergeDuplicates = false);
    ~FrameStream() override;

    // Switched on later, it compares with the frames that come from then on.
    void setMergeDuplicates(bool on);
    bool mergeDuplicates() const { return index_ != nullptr; }

    // Called with each frame once its result is known, in the order the
    // results become known; the frame's texts last as long as the call.
    void setOnFrame(OnFrame onFrame) { onFrame_ = std::move(onFrame); }

    // The frames so far, told or still at the decoder.
    std::size_t size() const { return count_; }
    const std::vector<SourceSummary>& sources() const { return sources_.sources(); }
    std::size_t memoryBytes() const;

    std::optional<Ticket> frameToDecode(const FrameOrigin& origin, std::string_view ax25) override;
    void frameDecoded(Ticket ticket, const DecodeOutcome& outcome) override;
    void framePassedOver(const FrameOrigin& origin, std::string_view ax25, PassedOver why) override;
    void frameTooLong(const FrameOrigin& origin, std::string_view kept,
                      std::uint64_t length) override;

  private:
    // A frame at the decoder: all of it until it is told.
    struct Held {
        LedgerFrame frame;  // source and bytes point into `stored` and sources_
        std::uint32_t source;
        std::string stored;
    };
    // Where a frame that merging compares with keeps its bytes.
    struct Compared {
        std::uint32_t index;
        std::uint32_t length;
        std::uint64_t place;
    };

    Held hold(const FrameOrigin& origin, std::string_view ax25, FrameResult result);
    void tell(Held& held);
    MergeKey keyOf(std::size_t index) const;

    std::size_t count_ = 0;
    std::vector<Held> atDecoder_;
    std::vector<Compared> compared_;  // by index
    FrameBlocks blocks_;
    SourceTally sources_;
    std::unique_ptr<MergeIndex> index_;  // with merging on
    OnFrame onFrame_;
};

}  // namespace quernavil
