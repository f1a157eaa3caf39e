// The memory the frames ledgers keep frames in: chunks of 2 MiB, which the
// system can back with large pages (a million frames then cost a few hundred
// page faults instead of some 25,000, which took longer than the import itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quernavil {

inline constexpr std::size_t frameChunkBytes = std::size_t{2} << 20;

struct FrameChunkFree {
    void operator()(char* chunk) const;
};
using FrameChunk = std::unique_ptr<char[], FrameChunkFree>;
// At least `bytes`, in whole chunks.
FrameChunk allocateFrameChunk(std::size_t bytes);

// Frames' bytes, one after the other in shared chunks; each is found again by
// the place reserve() gave it (chunk number in the high half, offset in the low).
class FrameBlocks {
  public:
    // Room for `size` bytes (at most a chunk); `place` tells where.
    char* reserve(std::size_t size, std::uint64_t& place);
    const char* at(std::uint64_t place) const {
        return blocks_[place >> 32].get() + (place & 0xFFFFFFFFu);
    }
    std::size_t memoryBytes() const { return blocks_.size() * frameChunkBytes; }

  private:
    std::vector<FrameChunk> blocks_;
    std::size_t used_ = 0;  // bytes used in the last block
};

}  // namespace quernavil
