#include "kiss_file_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "file_access.h"
#include "kiss.h"
#include "kiss_deframer.h"

namespace quernavil {

namespace {

// Telemetry frames are a few hundred bytes at most; a 1 MiB cap keeps memory
// bounded for a damaged or foreign file without ever cutting a real frame.
constexpr std::size_t maxFileFrameBytes = 1 << 20;
constexpr std::size_t readChunkBytes = 64 * 1024;
// Command byte plus 50 bytes: a shorter frame holds no telemetry.
constexpr std::size_t minDataFrameBytes = 51;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class FrameHandler {
  public:
    FrameHandler(TelemetryDecoder& decoder, KissReadResult& result)
        : decoder_(decoder), result_(result) {}

    void operator()(std::string_view raw) {
        ++result_.frames;
        // A timestamp frame is known by its command byte alone (de-escaping cannot
        // turn another first byte into 9), whatever its length.
        if (raw.front() == timestampCommand) return;
        if (raw.size() < minDataFrameBytes) return;  // de-escaping only shortens
        unescapeKiss(raw, frame_);
        if (frame_.size() < minDataFrameBytes) return;
        const std::string_view ax25 = std::string_view(frame_).substr(1);
        ++result_.decoded;
        decoder_.decodeRecord(cutTelemetryText(ax25), ax25);
    }

  private:
    TelemetryDecoder& decoder_;
    KissReadResult& result_;
    std::string frame_;  // de-escaped frame, reused for every frame of the file
};

}  // namespace

KissReadResult readKissFile(const std::string& path, TelemetryDecoder& decoder) {
    KissReadResult result;
    std::unique_ptr<std::FILE, FileCloser> file(openRegularFile(path, result.reason));
    if (!file) {
        result.status = KissReadResult::CannotOpen;
        return result;
    }
    KissDeframer deframer(maxFileFrameBytes);
    FrameHandler handle(decoder, result);
    std::unique_ptr<char[]> chunk(new char[readChunkBytes]);
    for (;;) {
        const std::size_t n = std::fread(chunk.get(), 1, readChunkBytes, file.get());
        result.bytes += n;
        deframer.feed(std::string_view(chunk.get(), n), handle);
        if (n < readChunkBytes) break;
    }
    if (std::ferror(file.get())) {
        result.status = KissReadResult::ReadError;
        result.reason = std::strerror(errno);
        // A frame cut off by the failure is incomplete: it is not decoded.
        return result;
    }
    // The end of the file closes a last frame that has no closing FEND.
    if (const auto last = deframer.finish()) handle(*last);
    return result;
}

}  // namespace quernavil
