// One frame as the frames ledger tells it (what became of it, where it came
// from), and the count of each source's frames by result: the words both
// ledgers (the window's, which keeps every frame, and the station logger's
// stream) and their readers share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame_observer.h"

namespace quernavil {

enum class FrameResult : std::uint8_t {
    Stored,
    Partial,
    UnknownType,
    TooFewItems,
    SeriesFull,
    TooShort,
    TooLong,
    Repeat,
    Duplicate,
    Pending,  // handed to the decoder, which has not answered yet
};
inline constexpr std::size_t frameResultCount = 9;  // the results a frame ends with

// "stored", "partial", "unknown-type", ... ; empty for Pending.
std::string_view resultWord(FrameResult result);
FrameResult resultOf(const DecodeOutcome& outcome);
FrameResult resultOf(PassedOver why);
// The results with which a frame reached the decoder (or is still there).
inline bool reachedDecoder(FrameResult result) {
    return result <= FrameResult::SeriesFull || result == FrameResult::Pending;
}

// Telemetry frames are some 100 bytes; of a larger frame only this many are
// kept, so that a damaged or hostile file cannot fill the memory.
inline constexpr std::size_t keptFrameBytes = 64 * 1024;

// One frame of the ledger as its users read it.
struct LedgerFrame {
    std::uint64_t n = 0;  // from 1, in the order the sources handled the frames
    std::string_view source;
    std::uint64_t position = 0;
    ReceptionTime received;
    FrameResult result = FrameResult::Pending;
    RecordType type = RecordType::EM_MN;  // Stored and Partial: where the row went
    int row = 0;
    std::uint64_t duplicateOf = 0;  // Duplicate: n of the first frame with the record
    std::uint64_t length = 0;       // of the whole AX.25 frame
    std::string_view bytes;         // the AX.25 frame, or its first keptFrameBytes bytes

    // Only the first bytes of a longer frame were kept.
    bool cut() const { return bytes.size() < length; }

    // "EM_MN 12" for a row, "of 7" for a duplicate, nothing otherwise.
    void appendDetail(std::string& out) const;
};

// What one source brought: its frames by result.
struct SourceSummary {
    std::string name;
    std::uint64_t frames = 0;
    std::array<std::uint64_t, frameResultCount> byResult{};
};

// The sources in the order they first appeared, each with its count by result.
class SourceTally {
  public:
    // The number of the source with this name, added when new.
    std::uint32_t idOf(std::string_view name);
    const std::string& name(std::uint32_t id) const { return sources_[id].name; }
    void count(std::uint32_t id, FrameResult result) {
        ++sources_[id].frames;
        ++sources_[id].byResult[static_cast<std::size_t>(result)];
    }
    const std::vector<SourceSummary>& sources() const { return sources_; }
    std::size_t memoryBytes() const;

  private:
    std::vector<SourceSummary> sources_;
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::uint32_t last_ = UINT32_MAX;
};

}  // namespace quernavil
