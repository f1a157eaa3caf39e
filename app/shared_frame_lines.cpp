/*
 * Holds the newest frame's TSV columns until its share state is known, then writes them with a
 * shared column. The columns of frames whose answer is still to come are kept, so that each later
 * state rewrites the whole line, within a byte budget.
 */
#include "shared_frame_lines.h"

#include <utility>

#include "frame_tsv.h"

namespace quernavil {

SharedFrameLines::SharedFrameLines(Write write, bool sharing, std::size_t keptBytes)
    : write_(std::move(write)), sharing_(sharing), keptLimit_(keptBytes) {}

void SharedFrameLines::frame(const LedgerFrame& frame) {
    // A held frame is written before the next one replaces it.
    flush();
    std::string columns;
    appendFrameTsv(columns, frame);
    columns.pop_back();  // the line end: the shared column follows
    // A frame too long for the daily log is neither logged nor shared.
    if (!sharing_ || frame.result == FrameResult::TooLong) return writeLine(columns, {});
    holding_ = true;
    heldN_ = frame.n;
    heldColumns_ = std::move(columns);
    heldState_ = {};
}

void SharedFrameLines::stateChanged(std::uint64_t n, const ShareState& state) {
    // The held frame only takes the state; its line is written once, by flush.
    if (holding_ && n == heldN_) {
        heldState_ = state;
        return;
    }
    const auto kept = kept_.find(n);
    if (kept == kept_.end()) return;
    writeLine(kept->second, state);
    if (state.final()) {
        keptBytes_ -= kept->second.size();
        kept_.erase(kept);
    }
}

void SharedFrameLines::flush() {
    if (!holding_) return;
    holding_ = false;
    writeLine(heldColumns_, heldState_);
    // A frame is kept only when an answer is still due and its columns fit: with 31 MiB kept and a
    // 32 MiB limit, a 2 MiB line is not kept.
    const bool answerComes = heldState_.kind != ShareState::Kind::None && !heldState_.final();
    if (answerComes && keptBytes_ + heldColumns_.size() <= keptLimit_) {
        keptBytes_ += heldColumns_.size();
        kept_.emplace(heldN_, std::move(heldColumns_));
    }
    heldColumns_.clear();
}

void SharedFrameLines::writeLine(const std::string& columns, const ShareState& state) {
    line_.assign(columns);
    line_.push_back('\t');
    appendShareText(line_, state);
    line_.push_back('\n');
    write_(line_);
}

}  // namespace quernavil
