// Every frame of a session: where it came from, when it was received, what
// became of it, and its bytes (the first 64 KiB of a longer one). It observes
// the sources and the decoder; with merging on it also holds back a frame whose
// telemetry text reached the decoder before. Compact: a million frames of
// telemetry take some 100 MiB.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
    std::string_view bytes;         // the AX.25 frame, or its first keptBytes bytes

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

class FrameLedger : public FrameObserver {
  public:
    // Telemetry frames are some 100 bytes; of a larger frame only this many are
    // kept, so that a damaged or hostile file cannot fill the memory.
    static constexpr std::size_t keptBytes = 64 * 1024;

    enum class Retention : std::uint8_t {
        EveryFrame,  // every frame stays: the window, the frames command
        // A frame goes once onFrame has been told of it; what stays is what
        // merging compares (the kept bytes of each frame that reached the decoder
        // with a text not seen before), so a logger that runs for months does
        // not grow with every frame, nor at all without merging.
        UntilTold,
    };

    explicit FrameLedger(bool mergeDuplicates = false, Retention retention = Retention::EveryFrame);
    ~FrameLedger() override;

    // Switching it on indexes the frames that already reached the decoder (those
    // still kept: with UntilTold, none).
    void setMergeDuplicates(bool on);
    bool mergeDuplicates() const { return merge_; }

    // The frames so far; with UntilTold, frame() and the others below answer
    // only for a frame not yet told to onFrame, or inside that call.
    std::size_t size() const { return entryCount_; }
    LedgerFrame frame(std::size_t index) const;
    std::uint32_t sourceIndex(std::size_t index) const { return entryAt(index).source; }
    FrameResult result(std::size_t index) const { return entryAt(index).result; }
    // The frame's kept bytes: all of them up to keptBytes.
    std::string_view bytes(std::size_t index) const;
    // In the order the sources first appeared.
    const std::vector<SourceSummary>& sources() const { return sources_; }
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
        std::uint64_t bytesAt;  // block number in the high half, offset in the low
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
    class DuplicateIndex;
    struct MergeKey;

    // Entries and frame bytes live in chunks of this size, which the system can
    // back with large pages: a million frames then cost a few hundred page
    // faults instead of some 25,000, which took longer than the import itself.
    static constexpr std::size_t chunkBytes = std::size_t{2} << 20;
    static constexpr std::size_t entriesPerChunk = chunkBytes / sizeof(Entry);
    struct ChunkFree {
        void operator()(char* chunk) const;
    };
    using Chunk = std::unique_ptr<char[], ChunkFree>;
    // At least `bytes`, in whole chunks.
    static Chunk allocateChunk(std::size_t bytes);

    // A frame not yet told, with UntilTold: its entry and its stored bytes.
    struct HeldFrame {
        std::size_t index;
        Entry entry;
        std::string stored;
    };
    // With UntilTold, where a frame that merging compares with keeps its bytes.
    struct MergeFrame {
        std::uint32_t index;
        std::uint32_t length;
        std::uint64_t bytesAt;
    };
    // A frame's stored bytes (see storedSize) and its whole length.
    struct Stored {
        const char* at;
        std::uint32_t length;
    };

    Entry& entryAt(std::size_t index) {
        return const_cast<Entry&>(static_cast<const FrameLedger&>(*this).entryAt(index));
    }
    const Entry& entryAt(std::size_t index) const {
        if (retention_ == Retention::UntilTold) return heldFrame(index)->entry;
        return reinterpret_cast<const Entry*>(
            entryChunks_[index / entriesPerChunk].get())[index % entriesPerChunk];
    }
    const HeldFrame* heldFrame(std::size_t index) const;
    Stored storedOf(std::size_t index) const;
    const char* blockBytes(std::uint64_t at) const;

    std::size_t add(const FrameOrigin& origin, std::string_view ax25, FrameResult result);
    std::uint32_t sourceId(std::string_view name);
    // A frame is stored as its kept bytes, and behind those of a cut frame what
    // merging needs of the rest.
    static std::size_t storedSize(std::string_view ax25);
    static void writeStored(char* at, std::string_view ax25);
    // Room for `size` bytes in the blocks; `bytesAt` tells where.
    char* reserveBytes(std::size_t size, std::uint64_t& bytesAt);
    // With UntilTold, keeps the bytes of a frame that merging will compare with.
    void keepForMerging(std::size_t index);
    void finish(std::size_t index, FrameResult result);
    // What merging compares of a kept frame.
    MergeKey keyOf(std::size_t index) const;

    bool merge_;
    Retention retention_;
    std::vector<HeldFrame> held_;
    std::vector<MergeFrame> mergeFrames_;  // by index
    std::vector<Chunk> entryChunks_;
    std::size_t entryCount_ = 0;
    static constexpr std::size_t noBlock = SIZE_MAX;
    std::vector<Chunk> blocks_;
    std::size_t currentBlock_ = noBlock;  // the shared block being filled
    std::size_t blockUsed_ = 0;           // bytes used in it
    std::size_t blockBytes_ = 0;          // all blocks together
    std::vector<SourceSummary> sources_;
    std::unordered_map<std::string, std::uint32_t> sourceIds_;
    std::uint32_t lastSource_ = UINT32_MAX;
    std::unique_ptr<DuplicateIndex> duplicates_;
    std::function<void(std::size_t)> onFrame_;
};

// The telemetry text that merging compares: from byte 31 on, without trailing CR and LF.
std::string_view mergedText(std::string_view ax25);

// The frames command's line for one frame (LF-ended) and its header line. The
// hex column of a cut frame holds its kept bytes, then this mark.
inline constexpr std::string_view cutHexMark = "...";
inline constexpr std::string_view frameTsvHeader =
    "n\tsource\tposition\treceived_utc\tbytes\tresult\tdetail\thex\n";
void appendFrameTsv(std::string& out, const LedgerFrame& frame);
// The same line with `detail` in the detail column (tabs and line ends in it
// become blanks, so the line keeps its columns).
void appendFrameTsv(std::string& out, const LedgerFrame& frame, std::string_view detail);

// A text column (the source) as the frames file writes it: UTF-8 as it stands,
// but "\\", "\t", "\n" and "\r" for those characters and "\xHH" for every
// byte of any other character that a reader of lines could split on (the C0
// and C1 controls, DEL, U+2028, U+2029) and for every byte that is not UTF-8.
void appendTsvField(std::string& out, std::string_view text);
// The text that appendTsvField wrote `field` for.
std::string readTsvField(std::string_view field);

}  // namespace quernavil
