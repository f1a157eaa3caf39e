/*
 * Keeps frames' bytes packed one after another in aligned chunks, where each chunk is a whole
 * multiple of frameChunkBytes. FrameBlocks::reserve fills the last chunk from the front and starts
 * a new one when a request does not fit.
 */
#include "frame_blocks.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quernavil {

FrameChunk allocateFrameChunk(std::size_t bytes) {
    // Rounds up to whole chunks: one byte gives one chunk, and one chunk plus a byte gives two.
    const std::size_t size = (bytes + frameChunkBytes - 1) / frameChunkBytes * frameChunkBytes;
    void* chunk = std::aligned_alloc(frameChunkBytes, size);
    if (chunk == nullptr) throw std::bad_alloc();
#ifdef __linux__
    // Only a hint: without large pages the chunk works the same.
    madvise(chunk, size, MADV_HUGEPAGE);
#endif
    return FrameChunk(static_cast<char*>(chunk));
}

void FrameChunkFree::operator()(char* chunk) const {
    std::free(chunk);
}

char* FrameBlocks::reserve(std::size_t size, std::uint64_t& place) {
    if (blocks_.empty() || used_ + size > frameChunkBytes) {
        blocks_.push_back(allocateFrameChunk(frameChunkBytes));
        used_ = 0;
    }
    // Chunk 2 at offset 100 gives 0x200000064, which at() splits back the same way.
    place = (std::uint64_t{blocks_.size() - 1} << 32) | used_;
    char* at = blocks_.back().get() + used_;
    used_ += size;
    return at;
}

}  // namespace quernavil
