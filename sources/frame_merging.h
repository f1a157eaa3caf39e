// Merging of duplicates: what is compared of a frame (its telemetry text; of a
// text longer than the kept bytes, the kept part, the length and the SHA-256 of
// the whole), how a frame's bytes are stored so that the comparison still
// works once the rest is gone, and the index of the texts seen so far.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ledger_frame.h"
#include "sha256.h"

namespace quernavil {

// The telemetry text that merging compares: from byte 31 on, without trailing CR and LF.
std::string_view mergedText(std::string_view ax25);

// What merging compares; a frame without a telemetry text has the empty key
// (length 0) and is nobody's duplicate.
struct MergeKey {
    std::string_view text;
    std::uint64_t length = 0;
    std::string_view digest;

    bool operator==(const MergeKey&) const = default;
    std::uint64_t hash() const;

    // The key of a whole frame; `digest` holds the SHA-256 when one is needed.
    static MergeKey of(std::string_view ax25, Sha256Digest& digest);
};

// A frame is stored as its kept bytes, and behind those of a cut frame what
// merging needs of the rest.
std::size_t storedFrameSize(std::string_view ax25);
void writeStoredFrame(char* at, std::string_view ax25);
// The key of a stored frame: `kept` is its kept bytes (what writeStoredFrame
// wrote, the trailer behind them), `length` the whole frame's.
MergeKey storedMergeKey(std::string_view kept, std::uint64_t length);

// The frames that reached the decoder, by telemetry text: an open-addressing
// table of frame indices (plus one; 0 is a free slot), at most half full. The
// keys stay with their owner, which hands `keyOf(index)` to each call.
class MergeIndex {
  public:
    MergeIndex() : slots_(1024, 0) {}

    // The index of the first frame with this key, or nothing.
    template <typename KeyOf>
    std::optional<std::size_t> find(const MergeKey& key, const KeyOf& keyOf) const {
        for (std::size_t slot = key.hash() & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t held = slots_[slot];
            if (held == 0) return std::nullopt;
            if (keyOf(held - 1) == key) return held - 1;
        }
    }

    template <typename KeyOf>
    void insert(std::size_t index, const KeyOf& keyOf) {
        if ((used_ + 1) * 2 > slots_.size()) {
            std::vector<std::uint32_t> old(slots_.size() * 2, 0);
            old.swap(slots_);
            for (const std::uint32_t held : old) {
                if (held != 0) place(held - 1, keyOf(held - 1).hash());
            }
        }
        place(index, keyOf(index).hash());
        ++used_;
    }

    std::size_t memoryBytes() const { return slots_.size() * sizeof(std::uint32_t); }

  private:
    std::size_t mask() const { return slots_.size() - 1; }
    void place(std::size_t index, std::uint64_t hash) {
        std::size_t slot = hash & mask();
        while (slots_[slot] != 0) slot = (slot + 1) & mask();
        slots_[slot] = static_cast<std::uint32_t>(index + 1);
    }

    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;
};

}  // namespace quernavil
