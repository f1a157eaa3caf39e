/*
 * Appends a frame's share state as text: the kind's word, then its status or attempt count. A
 * rejection also gets the answer's first line, written as a frames-file field. None appends
 * nothing.
 */
#include "share_state.h"

#include "frame_tsv.h"

namespace quernavil {

void appendShareText(std::string& out, const ShareState& state) {
    switch (state.kind) {
        case ShareState::Kind::None:
            return;
        case ShareState::Kind::Queued:
            out += "queued";
            return;
        case ShareState::Kind::Sent:
            out += "sent ";
            out += std::to_string(state.status);
            return;
        case ShareState::Kind::Rejected:
            out += "rejected ";
            out += std::to_string(state.status);
            // An empty first line adds no trailing blank.
            if (!state.firstLine.empty()) {
                out.push_back(' ');
                appendTsvField(out, state.firstLine);
            }
            return;
        case ShareState::Kind::Retrying:
            out += "retrying ";
            out += std::to_string(state.attempts);
            return;
    }
}

}  // namespace quernavil
