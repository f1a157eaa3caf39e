// What became of a live frame sent to the network: queued, sent (with the
// server's status), rejected (status and the first line of the answer) or
// being tried again (the attempts so far). Frames that are not shared have none.
#pragma once

#include <cstdint>
#include <string>

namespace quernavil {

struct ShareState {
    enum class Kind : std::uint8_t { None, Queued, Sent, Rejected, Retrying };
    Kind kind = Kind::None;
    int status = 0;         // Sent, Rejected: the HTTP status; Retrying: the last one, 0 for none
    int attempts = 0;       // Retrying: the failed attempts so far
    std::string firstLine;  // Rejected: the first line of the server's answer

    // Sent and rejected frames are not sent again.
    bool final() const { return kind == Kind::Sent || kind == Kind::Rejected; }
};

// "queued", "sent 200", "rejected 400 <first line>", "retrying 3", nothing for
// None. The first line goes as the frames file writes its text columns
// (appendTsvField): a tab or line end in the server's answer cannot break a line.
void appendShareText(std::string& out, const ShareState& state);

}  // namespace quernavil
