#include "kiss_file_reader.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "file_access.h"
#include "kiss.h"
#include "kiss_deframer.h"
#include "reception_time.h"
#include "source_context.h"

namespace quernavil {

namespace {

// Telemetry frames are a few hundred bytes at most; a 1 MiB cap keeps memory
// bounded for a damaged or foreign file without ever cutting a real frame.
constexpr std::size_t maxFileFrameBytes = 1 << 20;
constexpr std::size_t readChunkBytes = 64 * 1024;
// Command byte plus 50 bytes: a shorter frame holds no telemetry.
constexpr std::size_t minDataFrameBytes = 51;

class FrameHandler {
  public:
    FrameHandler(TelemetryDecoder& decoder, KissReadResult& result, FrameObserver* observer,
                 const std::string& path, const KissDeframer& deframer)
        : decoder_(decoder), result_(result), observer_(observer), deframer_(deframer) {
        origin_.source = path;
    }

    void operator()(std::string_view raw) {
        ++result_.frames;
        // A timestamp frame is known by its command byte alone (de-escaping cannot
        // turn another first byte into 9), whatever its length.
        if (raw.front() == timestampCommand) {
            if (observer_) noteTimestamp(raw);
            return;
        }
        if (observer_) {
            observe(raw);
            return;
        }
        if (raw.size() < minDataFrameBytes) return;  // de-escaping only shortens
        unescapeKiss(raw, frame_);
        if (frame_.size() < minDataFrameBytes) return;
        const std::string_view ax25 = std::string_view(frame_).substr(1);
        ++result_.decoded;
        decoder_.decodeRecord(cutTelemetryText(ax25), ax25);
    }

    // A frame above the cap: only its first bytes were kept.
    void tooLong(const TooLongFrame& frame) {
        ++result_.frames;
        if (frame.kept.front() == timestampCommand || !observer_) return;
        unescapeKiss(frame.kept, frame_);
        origin_.position = deframer_.frameStart();
        // The command byte is no part of the AX.25 frame.
        observer_->frameTooLong(origin_, std::string_view(frame_).substr(1), frame.length - 1);
        origin_.received = {};
    }

  private:
    void noteTimestamp(std::string_view raw) {
        unescapeKiss(raw, frame_);
        origin_.received = timestamps_.read(std::string_view(frame_).substr(1));
    }

    // The same as above, with every data frame told to the observer; the time of
    // a timestamp frame belongs to the one data frame that follows it.
    void observe(std::string_view raw) {
        unescapeKiss(raw, frame_);
        const std::string_view ax25 = std::string_view(frame_).substr(1);
        origin_.position = deframer_.frameStart();
        if (frame_.size() < minDataFrameBytes) {
            observer_->framePassedOver(origin_, ax25, PassedOver::TooShort);
        } else {
            if (decodeFrame(decoder_, observer_, origin_, ax25)) ++result_.decoded;
        }
        origin_.received = {};
    }

    TelemetryDecoder& decoder_;
    KissReadResult& result_;
    FrameObserver* observer_;
    const KissDeframer& deframer_;
    FrameOrigin origin_;
    TimestampFrameReader timestamps_;
    std::string frame_;  // de-escaped frame, reused for every frame of the file
};

}  // namespace

KissReadResult readKissFile(const std::string& path, TelemetryDecoder& decoder,
                            FrameObserver* observer) {
    KissReadResult result;
    OpenedFile opened = openRegularFile(path);
    if (!opened.file) {
        result.openError = std::move(opened.error);
        return result;
    }
    const FilePointer file = std::move(opened.file);
    KissDeframer deframer(maxFileFrameBytes);
    FrameHandler handle(decoder, result, observer, path, deframer);
    std::unique_ptr<char[]> chunk(new char[readChunkBytes]);
    for (;;) {
        const std::size_t n = std::fread(chunk.get(), 1, readChunkBytes, file.get());
        result.bytes += n;
        deframer.feed(std::string_view(chunk.get(), n), handle,
                      [&handle](const TooLongFrame& frame) { handle.tooLong(frame); });
        if (n < readChunkBytes) break;
    }
    if (std::ferror(file.get())) {
        result.readError = FileError{path, errno};
        // A frame cut off by the failure is incomplete: it is not decoded.
        return result;
    }
    // The end of the file closes a last frame that has no closing FEND.
    if (deframer.openFrameTooLong()) {
        const std::uint64_t rawBytes = deframer.openFrameRawBytes();
        const std::uint64_t length = deframer.openFrameLength();
        if (const auto last = deframer.finish()) handle.tooLong({*last, rawBytes, length});
    } else if (const auto last = deframer.finish()) {
        handle(*last);
    }
    return result;
}

}  // namespace quernavil
