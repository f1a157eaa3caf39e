/*
 * Names each frame result, maps decoder outcomes and pass-over reasons to results, formats a
 * frame's detail, and numbers sources by name while keeping their counts by result.
 */
#include "ledger_frame.h"

namespace quernavil {

namespace {

// The words are listed in FrameResult order so that the enum value indexes them; Pending, at index
// 9, lies past the end.
constexpr std::array<std::string_view, frameResultCount> resultWords = {
    "stored",    "partial",  "unknown-type", "too-few-items", "series-full",
    "too-short", "too-long", "repeat",       "duplicate",
};

}  // namespace

std::string_view resultWord(FrameResult result) {
    const auto i = static_cast<std::size_t>(result);
    return i < frameResultCount ? resultWords[i] : std::string_view();
}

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
            // TooFewItems, and any value outside the listed cases, fall through to the return
            // below.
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

void LedgerFrame::appendDetail(std::string& out) const {
    // Appends to out without clearing it, so a caller can build a line piece by piece.
    if (result == FrameResult::Stored || result == FrameResult::Partial) {
        out += nameOf(type);
        out.push_back(' ');
        out += std::to_string(row);
    } else if (result == FrameResult::Duplicate) {
        out += "of ";
        out += std::to_string(duplicateOf);
    }
}

std::uint32_t SourceTally::idOf(std::string_view name) {
    // Frames come in long runs from one source; look the name up only when it changes.
    if (last_ != UINT32_MAX && sources_[last_].name == name) return last_;
    // A new name gets the next id, sources_.size(), so ids run 0, 1, 2 in order of first
    // appearance; a known name keeps its id.
    const auto [it, added] =
        ids_.try_emplace(std::string(name), static_cast<std::uint32_t>(sources_.size()));
    if (added) sources_.push_back({std::string(name), 0, {}});
    last_ = it->second;
    return last_;
}

std::size_t SourceTally::memoryBytes() const {
    std::size_t total = 0;
    // Counts each summary and its name's heap capacity; the ids_ map is not included.
    for (const SourceSummary& source : sources_) total += sizeof source + source.name.capacity();
    return total;
}

}  // namespace quernavil
