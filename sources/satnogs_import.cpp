#include "satnogs_import.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <new>

#include "conversions.h"
#include "file_access.h"
#include "kiss.h"
#include "reception_time.h"
#include "source_context.h"

namespace quernavil {

namespace {

// The hexadecimal text of a line starts at its 21st character; the reception
// time and a separator come before it.
constexpr std::size_t hexTextStart = 20;
// Window events run at every index that is a multiple of this.
constexpr std::size_t eventInterval = 100;
// Two hexadecimal digits a byte: a longer text gives a frame that is passed over.
constexpr std::size_t maxHexTextSize = 2 * maxSatnogsFrameBytes;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

char byteOf(std::string_view pair) {
    if (pair.size() == 2) {
        const int high = hexDigit(pair[0]);
        const int low = hexDigit(pair[1]);
        // Two plain digits, the usual case, need no general conversion.
        if (high >= 0 && low >= 0) return static_cast<char>(high * 16 + low);
    }
    return static_cast<char>(hexToInteger(pair) & 0xFF);
}

void appendCount(TelemetryView& window, std::string_view label, std::size_t count) {
    std::string line(label);
    line += std::to_string(count);
    line += "\r\n";
    window.appendLogLine(line);
}

// Kept piece i of the export: the frame from its hexadecimal text to the decoder
// when it is at most 80 bytes long.
// Where an export's frames came from, for the frames ledger.
struct LineOrigin {
    FrameObserver* observer = nullptr;
    FrameOrigin origin;

    void at(std::size_t line, std::string_view text) {
        origin.position = line;
        origin.received = satnogsLineTime(text);
    }
};

std::string_view hexTextOf(std::string_view line) {
    return line.size() > hexTextStart ? line.substr(hexTextStart) : std::string_view{};
}

void decodeLine(std::size_t i, std::string_view line, std::string& frame, TelemetryDecoder& decoder,
                TelemetryView& window, LineOrigin& lines) {
    if (i % eventInterval == 0) {
        window.setRecordCounter(std::to_string(i));
        window.processEvents();
    }
    const std::string_view hex = hexTextOf(line);
    if (lines.observer) {
        frame = hexToFrame(hex);
        if (frame.size() > maxSatnogsFrameBytes) {
            lines.observer->framePassedOver(lines.origin, frame, PassedOver::TooLong);
        } else {
            decodeFrame(decoder, lines.observer, lines.origin, frame);
        }
        return;
    }
    // A longer text is passed over without converting it.
    if (hex.size() > maxHexTextSize + 1) return;
    frame = hexToFrame(hex);
    if (frame.size() <= maxSatnogsFrameBytes) decoder.decodeRecord(cutTelemetryText(frame), frame);
}

}  // namespace

SatnogsPieceCursor::SatnogsPieceCursor(std::string_view content, Direction direction)
    : rest_(content), direction_(direction) {
    // Exports saved by some editors start with a byte-order mark; it is no part of a frame.
    if (rest_.starts_with(byteOrderMark)) rest_.remove_prefix(byteOrderMark.size());
}

std::optional<std::string_view> SatnogsPieceCursor::next() {
    return direction_ == Direction::Forward ? nextForward() : nextBackward();
}

std::optional<std::string_view> SatnogsPieceCursor::nextForward() {
    if (!rest_.empty()) {
        const std::size_t lf = rest_.find('\n');
        // A last line without a line end is a line.
        const std::size_t end = lf == std::string_view::npos ? rest_.size() : lf;
        std::string_view piece = rest_.substr(0, end);
        rest_.remove_prefix(lf == std::string_view::npos ? end : end + 1);
        if (lf != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
        return piece;
    }
    // After it, as after a final line end, comes the empty piece that is counted
    // out and never visited.
    if (!finalPiecePending_) return std::nullopt;
    finalPiecePending_ = false;
    return std::string_view{};
}

std::optional<std::string_view> SatnogsPieceCursor::nextBackward() {
    if (finalPiecePending_) {
        finalPiecePending_ = false;
        return std::string_view{};
    }
    if (rest_.empty()) return std::nullopt;
    // The last piece ends at the content's end when it has no line end, otherwise at its LF.
    if (rest_.back() == '\n') {
        rest_.remove_suffix(1);
        const std::size_t lf = rest_.rfind('\n');
        const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
        std::string_view piece = rest_.substr(start);
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        rest_ = rest_.substr(0, start);
        return piece;
    }
    const std::size_t lf = rest_.rfind('\n');
    const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
    const std::string_view piece = rest_.substr(start);
    rest_ = rest_.substr(0, start);
    return piece;
}

std::vector<std::string_view> satnogsPieces(std::string_view content) {
    std::vector<std::string_view> pieces;
    SatnogsPieceCursor cursor(content, SatnogsPieceCursor::Direction::Forward);
    while (const std::optional<std::string_view> piece = cursor.next()) pieces.push_back(*piece);
    return pieces;
}

std::vector<std::string_view> removeConsecutiveDuplicates(std::vector<std::string_view> lines,
                                                          TelemetryView* progress) {
    std::vector<std::string_view> kept;
    if (lines.empty()) return kept;
    kept.push_back(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] != kept.back()) kept.push_back(lines[i]);
        if (progress) progress->setRecordCounter(std::to_string(i));
    }
    return kept;
}

std::string hexToFrame(std::string_view hex) {
    std::string frame;
    frame.reserve((hex.size() + 1) / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) frame.push_back(byteOf(hex.substr(i, 2)));
    return frame;
}

bool needsCrLfRewrite(std::string_view content) {
    return content.find('\n') != std::string_view::npos &&
           content.find("\r\n") == std::string_view::npos;
}

std::string withCrLfLineEnds(std::string_view content) {
    std::string out;
    out.reserve(content.size() + content.size() / 32);
    for (const char c : content) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

namespace {

// Every group the process acts with, for telling whether a file's group can be kept.
bool inGroup(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[i] == group) return true;
    }
    return false;
}

// True when a new file can stand in for this one with nothing but its content changed.
bool replaceableUnchanged(const std::string& target, const struct stat& info) {
    // Writable in place to this user (write permission bits even for root).
    if (::access(target.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0) return false;
    // A further name would keep the old content.
    if (info.st_nlink != 1) return false;
    const bool privileged = ::geteuid() == 0;
    if (!privileged && (info.st_uid != ::geteuid() || !inGroup(info.st_gid))) return false;
    // Access lists and other attributes do not pass to a new file.
    return ::listxattr(target.c_str(), nullptr, 0) <= 0;
}

}  // namespace

LineEndRewrite storeWithCrLfLineEnds(const std::string& path, std::string_view content,
                                     const std::optional<FileIdentity>& asRead) {
    LineEndRewrite result;
    AtomicFile file(path);
    const auto failed = [&](FileError error) {
        result.status = LineEndRewrite::Failed;
        result.error = std::move(error);
        return result;
    };
    const auto stillAsRead = [&] {
        struct stat info {};
        return ::stat(file.target().c_str(), &info) == 0 && asRead &&
               FileIdentity::of(info) == *asRead;
    };
    // Checked before anything is written, on the file a link points to.
    struct stat info {};
    if (!stillAsRead() || ::stat(file.target().c_str(), &info) != 0 ||
        !replaceableUnchanged(file.target(), info)) {
        return result;
    }
    if (auto error = file.create(true)) return failed(*error);
    // Converted a piece at a time, so that only the content read is held in memory.
    constexpr std::size_t pieceSize = 1 << 20;
    std::string piece;
    for (std::size_t start = 0; start < content.size(); start += pieceSize) {
        piece = withCrLfLineEnds(content.substr(start, pieceSize));
        if (auto error = file.write(piece)) return failed(*error);
    }
    if (auto error = file.close()) return failed(*error);
    // A line another program appended meanwhile would be lost.
    if (!stillAsRead()) {
        file.discard();
        return result;
    }
    if (auto error = file.commit()) return failed(*error);
    result.status = LineEndRewrite::Rewritten;
    return result;
}

void importSatnogsText(std::string_view content, TelemetryDecoder& decoder, TelemetryView& window,
                       FrameObserver* observer, std::string_view source) {
    using Direction = SatnogsPieceCursor::Direction;
    window.setBusy(true);
    // Pieces and kept pieces are counted as views into the content: a file of
    // short lines would cost many times its size as a list of lines.
    std::size_t pieces = 0;
    std::size_t kept = 0;
    std::string_view previous;
    SatnogsPieceCursor forward(content, Direction::Forward);
    while (const std::optional<std::string_view> piece = forward.next()) {
        if (pieces == 0 || *piece != previous) ++kept;
        previous = *piece;
        ++pieces;
    }
    appendCount(window, "records from SatNOGS: ", pieces - 1);
    for (std::size_t i = 1; i < pieces; ++i) window.setRecordCounter(std::to_string(i));
    const std::size_t visited = kept - 1;  // the final empty piece is not visited
    appendCount(window, "after removing duplicates: ", visited);

    // From the bottom up: a piece is kept when it differs from the one above it,
    // which the backward walk reads next.
    SatnogsPieceCursor backward(content, Direction::Backward);
    std::optional<std::string_view> piece = backward.next();
    std::size_t keptIndex = kept;
    std::string frame;
    LineOrigin lines{observer, {source, 0, {}}};
    std::size_t line = pieces;  // the number, from 1 at the top, of the piece in hand
    while (piece) {
        const std::optional<std::string_view> above = backward.next();
        if (observer) lines.at(line, *piece);
        if (!above || *above != *piece) {
            --keptIndex;
            if (keptIndex < visited) decodeLine(keptIndex, *piece, frame, decoder, window, lines);
        } else if (observer && keptIndex < kept) {
            // A repeat of the line above it, removed before decoding; the empty
            // pieces after the last line are no lines.
            frame = hexToFrame(hexTextOf(*piece));
            observer->framePassedOver(lines.origin, frame, PassedOver::Repeat);
        }
        piece = above;
        --line;
    }
    window.setBusy(false);
}

void importSatnogsFile(const std::string& path, TelemetryDecoder& decoder, TelemetryView& window,
                       FrameObserver* observer) {
    const WholeFile file = readWholeFile(path);
    importSatnogsText(file.content ? std::string_view(*file.content) : std::string_view{}, decoder,
                      window, observer, path);
}

}  // namespace quernavil
