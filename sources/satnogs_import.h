// The SatNOGS export import: one AX.25 frame per line, in hexadecimal from
// character 21, decoded from the last line of the file to the first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "frame_observer.h"
#include "telemetry_view.h"
#include "telemetry_decoder.h"

namespace quernavil {

// Frames longer than this are passed over.
inline constexpr std::size_t maxSatnogsFrameBytes = 80;

// The lines of an export with the empty piece that follows the last line end:
// every LF ends a line (a CR right before it belongs to the line end), a last
// line without a line end is a line too, and the final piece is always empty.
// An empty content gives the single empty piece. A UTF-8 byte-order mark at the
// start belongs to no line.
std::vector<std::string_view> satnogsPieces(std::string_view content);

// The same pieces one at a time, as views into the content, from the first to
// the last or from the last to the first, so that no file needs an index of its lines.
class SatnogsPieceCursor {
  public:
    enum class Direction { Forward, Backward };
    SatnogsPieceCursor(std::string_view content, Direction direction);
    // The next piece in the cursor's direction, or nothing after the last.
    std::optional<std::string_view> next();

  private:
    std::optional<std::string_view> nextForward();
    std::optional<std::string_view> nextBackward();

    std::string_view rest_;  // the content not yet handed out
    Direction direction_;
    bool finalPiecePending_ = true;  // the empty piece after the last line
};

// Each run of equal neighbours reduced to its first member (exact, byte for byte).
// Shows every index from 1 on in the record counter when a window is given.
std::vector<std::string_view> removeConsecutiveDuplicates(std::vector<std::string_view> lines,
                                                          TelemetryView* progress = nullptr);

// The frame bytes of a hexadecimal text: each pair of characters through
// hexToInteger, so a pair that is not hexadecimal reads as far as it is ("4Z" is 4,
// "ZZ" is 0), and an odd last character stands alone.
std::string hexToFrame(std::string_view hex);

// True when the content has an LF but no CR LF: such a file is stored again
// with CR LF line ends before it is imported.
bool needsCrLfRewrite(std::string_view content);
// Every LF preceded by a CR.
std::string withCrLfLineEnds(std::string_view content);

// What became of an export that needed CR LF line ends.
struct LineEndRewrite {
    enum Status {
        Rewritten,  // the file now holds the content with CR LF line ends
        LeftAlone,  // storing it would change more than its line ends; untouched
        Failed,     // it could not be written; untouched
    };
    Status status = LeftAlone;
    FileError error;  // why, when it failed
};

// Stores `content`, read from `path` when the file had the identity `asRead`,
// again with CR LF line ends through a temporary file renamed over it. The file
// is left alone when that would change anything but its line ends or lose
// anything: when it is not writable to the user, has more than one name, its
// owner, group or extended attributes could not be kept, or it is no longer the
// file that was read (another program wrote to it, or it changed while read).
LineEndRewrite storeWithCrLfLineEnds(const std::string& path, std::string_view content,
                                     const std::optional<FileIdentity>& asRead);

// Logs the two counts, then decodes the pieces bottom to top with the busy
// pointer on, letting window events run at every index that is a multiple of 100.
// Needs no memory beyond the content, whatever the length of its lines.
// The observer, when given, learns of every line visited and every repeat
// removed, bottom to top, with its line number (from 1) and `source`.
void importSatnogsText(std::string_view content, TelemetryDecoder& decoder, TelemetryView& window,
                       FrameObserver* observer = nullptr, std::string_view source = {});

// The same for a file on disk; a file that cannot be read counts as empty.
void importSatnogsFile(const std::string& path, TelemetryDecoder& decoder, TelemetryView& window,
                       FrameObserver* observer = nullptr);

}  // namespace quernavil
