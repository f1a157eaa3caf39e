/*
 * Computes the key that merging compares frames by, and a stored form of a frame from which that
 * key can be rebuilt once all but its kept bytes are gone. MergeKey::of takes a whole frame;
 * writeStoredFrame copies the kept bytes and, for a cut frame, a CutTextTrailer behind them;
 * storedMergeKey reads both back and gives the key MergeKey::of gave. A key whose text runs past
 * the kept bytes also carries the SHA-256 of the whole text.
 */
#include "frame_merging.h"

#include <cstddef>
#include <cstring>

#include "frame_blocks.h"
#include "kiss.h"

namespace quernavil {

namespace {

std::uint64_t textHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Behind the kept bytes of a longer frame: where its telemetry text starts, how
// long it is, and the SHA-256 of the whole text.
struct CutTextTrailer {
    std::uint32_t offset;
    std::uint32_t length;
    Sha256Digest digest;
};

std::string_view digestView(const Sha256Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace

std::string_view mergedText(std::string_view ax25) {
    std::string_view text = cutTelemetryText(ax25);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

std::uint64_t MergeKey::hash() const {
    // Equal keys share text and length, so they always hash equal; the length separates texts that
    // agree in their kept part.
    return textHash(text) ^ length;
}

MergeKey MergeKey::of(std::string_view ax25, Sha256Digest& digest) {
    const std::string_view text = mergedText(ax25);
    if (text.empty()) return {};
    const auto offset = static_cast<std::size_t>(text.data() - ax25.data());
    // Example, if keptFrameBytes were 100: a 120-byte text at offset 31 ends past it, so the key
    // holds 69 kept bytes, length 120 and a view of digest, which must outlive the key.
    if (offset + text.size() <= keptFrameBytes) return {text, text.size(), {}};
    digest = sha256(text);
    return {text.substr(0, keptFrameBytes - offset), text.size(), digestView(digest)};
}

std::size_t storedFrameSize(std::string_view ax25) {
    return std::min(ax25.size(), keptFrameBytes) +
           (ax25.size() > keptFrameBytes ? sizeof(CutTextTrailer) : 0);
}

void writeStoredFrame(char* at, std::string_view ax25) {
    const std::string_view kept = ax25.substr(0, keptFrameBytes);
    if (!kept.empty()) std::memcpy(at, kept.data(), kept.size());
    if (kept.size() == ax25.size()) return;
    // Merging compares whole texts: what it needs of the rest goes behind.
    CutTextTrailer trailer{};
    Sha256Digest digest;
    const MergeKey key = MergeKey::of(ax25, digest);
    // A zeroed trailer (length 0) marks a cut frame without text; storedMergeKey turns it back
    // into the empty key.
    if (key.length > 0) {
        trailer.offset = static_cast<std::uint32_t>(key.text.data() - ax25.data());
        trailer.length = static_cast<std::uint32_t>(key.length);
        if (!key.digest.empty()) trailer.digest = digest;
    }
    std::memcpy(at + kept.size(), &trailer, sizeof trailer);
}

MergeKey storedMergeKey(std::string_view kept, std::uint64_t length) {
    if (length <= keptFrameBytes) {
        const std::string_view text = mergedText(kept);
        return {text, text.size(), {}};
    }
    CutTextTrailer trailer;
    // Here kept is exactly keptFrameBytes long and the trailer lies right behind it.
    std::memcpy(&trailer, kept.data() + kept.size(), sizeof trailer);
    if (trailer.length == 0) return {};
    if (trailer.offset + trailer.length <= keptFrameBytes) {
        return {kept.substr(trailer.offset, trailer.length), trailer.length, {}};
    }
    // The trailer is copied out, so the digest is read where it lies.
    const char* digest = kept.data() + kept.size() + offsetof(CutTextTrailer, digest);
    return {kept.substr(trailer.offset), trailer.length, {digest, trailer.digest.size()}};
}

static_assert(keptFrameBytes + sizeof(CutTextTrailer) <= frameChunkBytes);

}  // namespace quernavil
