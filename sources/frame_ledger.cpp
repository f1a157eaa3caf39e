#include "frame_ledger.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "sha256.h"

namespace quernavil {

namespace {

constexpr unsigned blockShift = 32;

constexpr std::array<std::string_view, frameResultCount> resultWords = {
    "stored",    "partial",  "unknown-type", "too-few-items", "series-full",
    "too-short", "too-long", "repeat",       "duplicate",
};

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

FrameResult resultOf(const DecodeOutcome& outcome) {
    switch (outcome.result) {
        case DecodeOutcome::Stored:
            return FrameResult::Stored;
        case DecodeOutcome::Partial:
            return FrameResult::Partial;
        case DecodeOutcome::UnknownType:
            return FrameResult::UnknownType;
        case DecodeOutcome::SeriesFull:
            return FrameResult::SeriesFull;
        case DecodeOutcome::TooFewItems:
            break;
    }
    return FrameResult::TooFewItems;
}

FrameResult resultOf(PassedOver why) {
    switch (why) {
        case PassedOver::TooShort:
            return FrameResult::TooShort;
        case PassedOver::TooLong:
            return FrameResult::TooLong;
        case PassedOver::Repeat:
            break;
    }
    return FrameResult::Repeat;
}

}  // namespace

// What merging compares: the telemetry text; of a text that runs past the kept
// bytes, its kept part, its length and the SHA-256 of the whole of it.
struct FrameLedger::MergeKey {
    std::string_view text;
    std::uint64_t length = 0;
    std::string_view digest;

    bool operator==(const MergeKey&) const = default;
    std::uint64_t hash() const { return textHash(text) ^ length; }

    // The key of a whole frame; `digest` holds the SHA-256 when one is needed.
    static MergeKey of(std::string_view ax25, Sha256Digest& digest) {
        const std::string_view text = mergedText(ax25);
        if (text.empty()) return {};
        const auto offset = static_cast<std::size_t>(text.data() - ax25.data());
        if (offset + text.size() <= keptBytes) return {text, text.size(), {}};
        digest = sha256(text);
        return {text.substr(0, keptBytes - offset), text.size(), digestView(digest)};
    }

    static std::string_view digestView(const Sha256Digest& digest) {
        return {reinterpret_cast<const char*>(digest.data()), digest.size()};
    }
};

// The frames that reached the decoder, by telemetry text: an open-addressing
// table of frame indices (plus one; 0 is a free slot), at most half full.
class FrameLedger::DuplicateIndex {
  public:
    explicit DuplicateIndex(const FrameLedger& ledger) : ledger_(ledger), slots_(1024, 0) {}

    // The index of the first frame with this key, or nothing.
    std::optional<std::size_t> find(const MergeKey& key) const {
        for (std::size_t slot = key.hash() & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t held = slots_[slot];
            if (held == 0) return std::nullopt;
            if (ledger_.keyOf(held - 1) == key) return held - 1;
        }
    }

    void insert(std::size_t index) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        place(index, ledger_.keyOf(index).hash());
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

    void grow() {
        std::vector<std::uint32_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        for (const std::uint32_t held : old) {
            if (held != 0) place(held - 1, ledger_.keyOf(held - 1).hash());
        }
    }

    const FrameLedger& ledger_;
    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;
};

std::string_view resultWord(FrameResult result) {
    const auto i = static_cast<std::size_t>(result);
    return i < frameResultCount ? resultWords[i] : std::string_view();
}

std::string_view mergedText(std::string_view ax25) {
    std::string_view text = cutTelemetryText(ax25);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// The length of the well-formed UTF-8 sequence at the start of `text` and its
// code point, or 0 when the first byte starts none.
std::size_t utf8Sequence(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    std::size_t size = 0;
    char32_t lowest = 0;
    if (first < 0x80) {
        codePoint = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        size = 2, codePoint = first & 0x1F, lowest = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        size = 3, codePoint = first & 0x0F, lowest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        size = 4, codePoint = first & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < size) return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < lowest || codePoint > 0x10FFFF || surrogate) return 0;
    return size;
}

// The characters that some reader of lines takes for a line or field break:
// the C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
bool breaksLines(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void appendEscapedByte(std::string& out, unsigned char b) {
    out += "\\x";
    out.push_back(hexDigits[b >> 4]);
    out.push_back(hexDigits[b & 15]);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void appendTsvField(std::string& out, std::string_view text) {
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t size = utf8Sequence(text, c);
        if (size == 0) {
            // Not UTF-8: a reader of Latin-1 would take 0x85 for a line end.
            appendEscapedByte(out, static_cast<unsigned char>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (breaksLines(c)) {
            for (std::size_t i = 0; i < size; ++i) {
                appendEscapedByte(out, static_cast<unsigned char>(text[i]));
            }
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
}

std::string readTsvField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out.push_back(field[i]);
            continue;
        }
        const char next = field[i + 1];
        if (next == 'x' && i + 3 < field.size() && hexValue(field[i + 2]) >= 0 &&
            hexValue(field[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hexValue(field[i + 2]) * 16 + hexValue(field[i + 3])));
            i += 3;
            continue;
        }
        switch (next) {
            case 't':
                out.push_back('\t');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:  // not an escape of ours: kept as it stands
                out.push_back('\\');
                out.push_back(next);
        }
        ++i;
    }
    return out;
}

void LedgerFrame::appendDetail(std::string& out) const {
    if (result == FrameResult::Stored || result == FrameResult::Partial) {
        out += nameOf(type);
        out.push_back(' ');
        out += std::to_string(row);
    } else if (result == FrameResult::Duplicate) {
        out += "of ";
        out += std::to_string(duplicateOf);
    }
}

void appendFrameTsv(std::string& out, const LedgerFrame& frame) {
    std::string detail;
    frame.appendDetail(detail);
    appendFrameTsv(out, frame, detail);
}

void appendFrameTsv(std::string& out, const LedgerFrame& frame, std::string_view detail) {
    out += std::to_string(frame.n);
    out.push_back('\t');
    appendTsvField(out, frame.source);
    out.push_back('\t');
    out += std::to_string(frame.position);
    out.push_back('\t');
    appendIsoUtc(out, frame.received);
    out.push_back('\t');
    out += std::to_string(frame.length);
    out.push_back('\t');
    out += resultWord(frame.result);
    out.push_back('\t');
    for (const char c : detail) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
    out.push_back('\t');
    for (const char c : frame.bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(hexDigits[b >> 4]);
        out.push_back(hexDigits[b & 15]);
    }
    // A parser of hexadecimal stops at the mark instead of taking the kept part for the frame.
    if (frame.cut()) out += cutHexMark;
    out.push_back('\n');
}

FrameLedger::FrameLedger(bool mergeDuplicates, Retention retention)
    : merge_(false), retention_(retention) {
    setMergeDuplicates(mergeDuplicates);
}

FrameLedger::~FrameLedger() = default;

void FrameLedger::setMergeDuplicates(bool on) {
    merge_ = on;
    if (!on) {
        duplicates_.reset();
        return;
    }
    if (duplicates_) return;
    duplicates_ = std::make_unique<DuplicateIndex>(*this);
    if (retention_ == Retention::UntilTold) return;
    for (std::size_t i = 0; i < entryCount_; ++i) {
        const FrameResult result = entryAt(i).result;
        if (result <= FrameResult::SeriesFull || result == FrameResult::Pending) {
            const MergeKey key = keyOf(i);
            if (key.length > 0 && !duplicates_->find(key)) duplicates_->insert(i);
        }
    }
}

LedgerFrame FrameLedger::frame(std::size_t index) const {
    const Entry& entry = entryAt(index);
    LedgerFrame frame;
    frame.n = index + 1;
    frame.source = sources_[entry.source].name;
    frame.position = entry.position;
    frame.received = {entry.receivedMilliseconds, entry.precision};
    frame.result = entry.result;
    if (entry.result == FrameResult::Stored || entry.result == FrameResult::Partial) {
        frame.type = static_cast<RecordType>(entry.recordType);
        frame.row = static_cast<int>(entry.detail);
    } else if (entry.result == FrameResult::Duplicate) {
        frame.duplicateOf = std::uint64_t{entry.detail} + 1;
    }
    frame.length = entry.length;
    frame.bytes = bytes(index);
    return frame;
}

std::string_view FrameLedger::bytes(std::size_t index) const {
    const Stored stored = storedOf(index);
    // A frame kept for merging reached the decoder: it was not too long.
    if (retention_ == Retention::EveryFrame || heldFrame(index) != nullptr) {
        const Entry& entry = entryAt(index);
        if (entry.result == FrameResult::TooLong) return {stored.at, entry.detail};
    }
    return {stored.at, std::min<std::size_t>(stored.length, keptBytes)};
}

const FrameLedger::HeldFrame* FrameLedger::heldFrame(std::size_t index) const {
    for (const HeldFrame& held : held_) {
        if (held.index == index) return &held;
    }
    return nullptr;
}

FrameLedger::Stored FrameLedger::storedOf(std::size_t index) const {
    if (retention_ == Retention::EveryFrame) {
        const Entry& entry = entryAt(index);
        return {blockBytes(entry.bytesAt), entry.length};
    }
    if (const HeldFrame* held = heldFrame(index)) return {held->stored.data(), held->entry.length};
    const auto kept = std::lower_bound(
        mergeFrames_.begin(), mergeFrames_.end(), index,
        [](const MergeFrame& frame, std::size_t wanted) { return frame.index < wanted; });
    return {blockBytes(kept->bytesAt), kept->length};
}

const char* FrameLedger::blockBytes(std::uint64_t at) const {
    return blocks_[at >> blockShift].get() + (at & 0xFFFFFFFFu);
}

FrameLedger::MergeKey FrameLedger::keyOf(std::size_t index) const {
    const std::string_view kept = bytes(index);
    if (storedOf(index).length <= keptBytes) {
        const std::string_view text = mergedText(kept);
        return {text, text.size(), {}};
    }
    CutTextTrailer trailer;
    std::memcpy(&trailer, kept.data() + kept.size(), sizeof trailer);
    if (trailer.length == 0) return {};
    if (trailer.offset + trailer.length <= keptBytes) {
        return {kept.substr(trailer.offset, trailer.length), trailer.length, {}};
    }
    // The trailer is copied out, so the digest is read where it lies.
    const char* digest = kept.data() + kept.size() + offsetof(CutTextTrailer, digest);
    return {kept.substr(trailer.offset), trailer.length, {digest, trailer.digest.size()}};
}

FrameLedger::Chunk FrameLedger::allocateChunk(std::size_t bytes) {
    const std::size_t size = (bytes + chunkBytes - 1) / chunkBytes * chunkBytes;
    void* chunk = std::aligned_alloc(chunkBytes, size);
    if (chunk == nullptr) throw std::bad_alloc();
#ifdef __linux__
    // Only a hint: without large pages the chunk works the same.
    madvise(chunk, size, MADV_HUGEPAGE);
#endif
    return Chunk(static_cast<char*>(chunk));
}

void FrameLedger::ChunkFree::operator()(char* chunk) const {
    std::free(chunk);
}

std::size_t FrameLedger::memoryBytes() const {
    std::size_t total = entryChunks_.size() * chunkBytes + blockBytes_;
    for (const SourceSummary& source : sources_) total += sizeof source + source.name.capacity();
    if (duplicates_) total += duplicates_->memoryBytes();
    total += mergeFrames_.capacity() * sizeof(MergeFrame);
    for (const HeldFrame& held : held_) total += sizeof held + held.stored.capacity();
    return total;
}

std::optional<FrameObserver::Ticket> FrameLedger::frameToDecode(const FrameOrigin& origin,
                                                                std::string_view ax25) {
    // A frame without a telemetry text carries no record: it is nobody's duplicate.
    Sha256Digest digest;
    const MergeKey key = merge_ ? MergeKey::of(ax25, digest) : MergeKey{};
    const bool compared = key.length > 0;
    if (compared) {
        if (const auto first = duplicates_->find(key)) {
            const std::size_t index = add(origin, ax25, FrameResult::Duplicate);
            entryAt(index).detail = static_cast<std::uint32_t>(*first);
            finish(index, FrameResult::Duplicate);
            return std::nullopt;
        }
    }
    const std::size_t index = add(origin, ax25, FrameResult::Pending);
    if (compared) {
        keepForMerging(index);
        duplicates_->insert(index);
    }
    return index;
}

void FrameLedger::frameDecoded(Ticket ticket, const DecodeOutcome& outcome) {
    const auto index = static_cast<std::size_t>(ticket);
    if (index >= entryCount_) return;
    if (retention_ == Retention::UntilTold && heldFrame(index) == nullptr) return;
    if (entryAt(index).result != FrameResult::Pending) return;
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
    entry.length =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(length, kept.size(), UINT32_MAX));
    entry.detail = static_cast<std::uint32_t>(kept.size());
    finish(index, FrameResult::TooLong);
}

std::size_t FrameLedger::add(const FrameOrigin& origin, std::string_view ax25, FrameResult result) {
    // A frame beyond 4 GiB cannot come from any source; the length field keeps 32 bits.
    if (ax25.size() > UINT32_MAX) ax25 = ax25.substr(0, UINT32_MAX);
    const std::size_t index = entryCount_;
    Entry* entry = nullptr;
    if (retention_ == Retention::UntilTold) {
        held_.push_back({index, Entry{}, std::string(storedSize(ax25), '\0')});
        entry = &held_.back().entry;
        writeStored(held_.back().stored.data(), ax25);
    } else {
        if (entryCount_ == entryChunks_.size() * entriesPerChunk) {
            entryChunks_.push_back(allocateChunk(chunkBytes));
        }
        entry = new (reinterpret_cast<Entry*>(entryChunks_[index / entriesPerChunk].get()) +
                     index % entriesPerChunk) Entry{};
        writeStored(reserveBytes(storedSize(ax25), entry->bytesAt), ax25);
    }
    ++entryCount_;
    entry->position = origin.position;
    entry->receivedMilliseconds = origin.received.milliseconds;
    entry->length = static_cast<std::uint32_t>(ax25.size());
    entry->source = sourceId(origin.source);
    entry->result = result;
    entry->precision = origin.received.precision;
    return index;
}

void FrameLedger::finish(std::size_t index, FrameResult result) {
    Entry& entry = entryAt(index);
    entry.result = result;
    SourceSummary& source = sources_[entry.source];
    ++source.frames;
    ++source.byResult[static_cast<std::size_t>(result)];
    if (onFrame_) onFrame_(index);
    if (retention_ == Retention::UntilTold) {
        std::erase_if(held_, [index](const HeldFrame& held) { return held.index == index; });
    }
}

void FrameLedger::keepForMerging(std::size_t index) {
    if (retention_ != Retention::UntilTold) return;  // every frame's bytes stay anyway
    const HeldFrame& held = *heldFrame(index);
    MergeFrame kept{static_cast<std::uint32_t>(index), held.entry.length, 0};
    std::memcpy(reserveBytes(held.stored.size(), kept.bytesAt), held.stored.data(),
                held.stored.size());
    mergeFrames_.push_back(kept);
}

std::uint32_t FrameLedger::sourceId(std::string_view name) {
    // Frames come in long runs from one source; look the name up only when it changes.
    if (lastSource_ != UINT32_MAX && sources_[lastSource_].name == name) return lastSource_;
    const auto [it, added] =
        sourceIds_.try_emplace(std::string(name), static_cast<std::uint32_t>(sources_.size()));
    if (added) sources_.push_back({std::string(name), 0, {}});
    lastSource_ = it->second;
    return lastSource_;
}

std::size_t FrameLedger::storedSize(std::string_view ax25) {
    return std::min(ax25.size(), keptBytes) +
           (ax25.size() > keptBytes ? sizeof(CutTextTrailer) : 0);
}

void FrameLedger::writeStored(char* at, std::string_view ax25) {
    const std::string_view kept = ax25.substr(0, keptBytes);
    if (!kept.empty()) std::memcpy(at, kept.data(), kept.size());
    if (kept.size() == ax25.size()) return;
    // Merging compares whole texts: what it needs of the rest goes behind.
    CutTextTrailer trailer{};
    Sha256Digest digest;
    const MergeKey key = MergeKey::of(ax25, digest);
    if (key.length > 0) {
        trailer.offset = static_cast<std::uint32_t>(key.text.data() - ax25.data());
        trailer.length = static_cast<std::uint32_t>(key.length);
        if (!key.digest.empty()) trailer.digest = digest;
    }
    std::memcpy(at + kept.size(), &trailer, sizeof trailer);
}

char* FrameLedger::reserveBytes(std::size_t size, std::uint64_t& bytesAt) {
    static_assert(keptBytes + sizeof(CutTextTrailer) <= chunkBytes);
    if (currentBlock_ == noBlock || blockUsed_ + size > chunkBytes) {
        blocks_.push_back(allocateChunk(chunkBytes));
        blockBytes_ += chunkBytes;
        currentBlock_ = blocks_.size() - 1;
        blockUsed_ = 0;
    }
    bytesAt = (std::uint64_t{currentBlock_} << blockShift) | blockUsed_;
    char* at = blocks_[currentBlock_].get() + blockUsed_;
    blockUsed_ += size;
    return at;
}

}  // namespace quernavil
