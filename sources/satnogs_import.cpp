#include "satnogs_import.h"

#include <new>

#include "conversions.h"
#include "file_access.h"
#include "kiss.h"

namespace quernavil {

namespace {

// The hexadecimal text of a line starts at its 21st character; the reception
// time and a separator come before it.
constexpr std::size_t hexTextStart = 20;
// Window events run at every index that is a multiple of this.
constexpr std::size_t eventInterval = 100;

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

}  // namespace

std::vector<std::string_view> satnogsPieces(std::string_view content) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = content.find('\n', start);
        if (lf == std::string_view::npos) break;
        std::size_t end = lf;
        if (end > start && content[end - 1] == '\r') --end;
        pieces.push_back(content.substr(start, end - start));
        start = lf + 1;
    }
    // A last line without a line end is a line; after it, as after a final line
    // end, comes the empty piece that is counted out and never visited.
    if (start < content.size()) pieces.push_back(content.substr(start));
    pieces.push_back({});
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

// The frame of an export line, from its 21st character on.
void lineFrame(std::string_view line, std::string& frame) {
    frame = hexToFrame(line.size() > hexTextStart ? line.substr(hexTextStart) : std::string_view{});
}

// Where the final run of equal pieces begins: that run is the last kept piece,
// which is never visited; every piece before it is a line of the file.
std::size_t finalRunStart(const std::vector<std::string_view>& pieces) {
    std::size_t start = pieces.size() - 1;
    while (start > 0 && pieces[start - 1] == pieces[start]) --start;
    return start;
}

// Tells the observer of the export's lines bottom to top: the kept lines as they
// are decoded, and the repeats removed before decoding at their own lines.
class LineObserver {
  public:
    LineObserver(FrameObserver* observer, std::string_view source,
                 const std::vector<std::string_view>& pieces)
        : observer_(observer), pieces_(pieces) {
        origin_.source = source;
        if (observer_) next_ = finalRunStart(pieces_);
    }

    // The repeats below the next kept line; then that line's origin is current.
    void reachKeptLine() {
        if (!observer_) return;
        --next_;
        while (next_ > 0 && pieces_[next_] == pieces_[next_ - 1]) {
            setOrigin(next_);
            lineFrame(pieces_[next_], repeat_);
            observer_->framePassedOver(origin_, repeat_, PassedOver::Repeat);
            --next_;
        }
        setOrigin(next_);
    }

    void decode(TelemetryDecoder& decoder, std::string_view frame) {
        if (!observer_) {
            decoder.decodeRecord(cutTelemetryText(frame), frame);
        } else if (frame.size() > maxSatnogsFrameBytes) {
            observer_->framePassedOver(origin_, frame, PassedOver::TooLong);
        } else {
            decodeFrame(decoder, observer_, origin_, frame);
        }
    }

  private:
    void setOrigin(std::size_t piece) {
        origin_.position = piece + 1;
        origin_.received = satnogsLineTime(pieces_[piece]);
    }

    FrameObserver* observer_;
    const std::vector<std::string_view>& pieces_;
    std::size_t next_ = 0;  // the piece above the last one told
    FrameOrigin origin_;
    std::string repeat_;
};

}  // namespace

bool importSatnogsText(std::string_view content, TelemetryDecoder& decoder, TelemetryView& window,
                       FrameObserver* observer, std::string_view source) {
    window.setBusy(true);
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> kept;
    try {
        pieces = satnogsPieces(content);
        appendCount(window, "records from SatNOGS: ", pieces.size() - 1);
        // The observer learns of the removed lines too, so it needs them all.
        kept = removeConsecutiveDuplicates(observer ? pieces : std::move(pieces), &window);
    } catch (const std::bad_alloc&) {
        // Too many lines to index in memory: nothing of the file is decoded.
        window.setBusy(false);
        return false;
    }
    const std::size_t visited = kept.size() - 1;  // the final empty piece is not visited
    appendCount(window, "after removing duplicates: ", visited);
    LineObserver lines(observer, source, pieces);
    std::string frame;
    for (std::size_t i = visited; i-- > 0;) {
        if (i % eventInterval == 0) {
            window.setRecordCounter(std::to_string(i));
            window.processEvents();
        }
        lines.reachKeptLine();
        lineFrame(kept[i], frame);
        if (observer || frame.size() <= maxSatnogsFrameBytes) lines.decode(decoder, frame);
    }
    window.setBusy(false);
    return true;
}

bool importSatnogsFile(const std::string& path, TelemetryDecoder& decoder, TelemetryView& window,
                       FrameObserver* observer) {
    std::string reason;
    const auto content = readWholeFile(path, reason);
    return importSatnogsText(content ? std::string_view(*content) : std::string_view{}, decoder,
                             window, observer, path);
}

}  // namespace quernavil
