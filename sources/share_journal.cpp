#include "share_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_set>

#include "atomic_file.h"
#include "crc32.h"
#include "hex_text.h"
#include "sha256.h"
#include "sids_request.h"

namespace quernavil {

namespace {

constexpr std::string_view headerWord = "quernavil-share-journal ";
// The version written; 1 is read too.
constexpr int journalVersion = 2;

void appendNumber(std::string& out, std::uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// A blank or a line end in a body would end its entry early. Each queued
// frame's body is checked: three runs of memchr, which takes many bytes a
// step, cost less than one loop over the bytes.
bool breaksEntry(std::string_view body) {
    return body.find(' ') != std::string_view::npos || body.find('\n') != std::string_view::npos ||
           body.find('\r') != std::string_view::npos;
}

// Adds " CRC\n" for the line so far.
void seal(std::string& line) {
    const std::uint32_t crc = crc32(line);
    line.push_back(' ');
    for (int shift = 28; shift >= 0; shift -= 4)
        line.push_back(hexDigit(crc >> shift, HexCase::Lower));
    line.push_back('\n');
}

// The whole of `text` as a number, or nothing.
template <typename Number = std::uint64_t>
std::optional<Number> numberOf(std::string_view text) {
    Number value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || problem != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The line without its CRC when the CRC matches.
std::optional<std::string_view> checkedContent(std::string_view line) {
    const std::size_t crcBlank = line.rfind(' ');
    if (crcBlank == std::string_view::npos || line.size() - crcBlank != 9) return std::nullopt;
    const std::string_view content = line.substr(0, crcBlank);
    const std::string_view crcText = line.substr(crcBlank + 1);
    std::uint32_t crc = 0;
    const auto [end, problem] =
        std::from_chars(crcText.data(), crcText.data() + crcText.size(), crc, 16);
    if (problem != std::errc() || end != crcText.data() + crcText.size() || crc != crc32(content)) {
        return std::nullopt;
    }
    return content;
}

// The next blank-separated word of `rest`, taken off it.
std::string_view word(std::string_view& rest) {
    const std::size_t blank = rest.find(' ');
    const std::string_view w = rest.substr(0, blank);
    rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
    return w;
}

bool upperHex(std::string_view text) {
    return !text.empty() && text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The version and the next number of a first line, or nothing when it is none.
std::optional<std::pair<int, std::uint64_t>> headerOf(std::string_view line) {
    if (!line.starts_with(headerWord)) return std::nullopt;
    line.remove_prefix(headerWord.size());
    const std::optional<std::uint64_t> version = numberOf(word(line));
    const std::optional<std::uint64_t> next = numberOf(line);
    if (!version || *version == 0 || !next || *next == 0) return std::nullopt;
    return std::pair<int, std::uint64_t>(static_cast<int>(std::min<std::uint64_t>(*version, 1000)),
                                         *next);
}

void appendEscapedLine(std::string& out, std::string_view text) {
    if (text.empty()) {
        out.push_back('-');
        return;
    }
    if (text == "-") {
        out += "%2D";
        return;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > ' ' && byte < 0x7F && byte != '%') {
            out.push_back(c);
        } else {
            out.push_back('%');
            appendHexByte(out, byte, HexCase::Lower);
        }
    }
}

int syncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

std::optional<FileError> writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileError{path, errno};
        }
        if (n == 0) return FileError{path, ENOSPC};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::string headerLine(std::uint64_t next) {
    std::string header(headerWord);
    appendNumber(header, journalVersion);
    header.push_back(' ');
    appendNumber(header, next);
    header.push_back('\n');
    return header;
}

}  // namespace

std::string ShareJournal::fileName(std::string_view url) {
    const Sha256Digest digest = sha256(url);
    std::string name = "share-queue-";
    appendHex(name, {reinterpret_cast<const char*>(digest.data()), 8}, HexCase::Lower);
    return name + ".journal";
}

ShareJournal::ShareJournal(std::string path, int fd, int lockFd)
    : path_(std::move(path)), fd_(fd), lockFd_(lockFd) {}

ShareJournal::~ShareJournal() {
    if (unsynced_) sync();
    cutToEntries();
    if (fd_ >= 0) ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);  // and with it the lock
}

ShareJournal::Opened ShareJournal::open(const std::string& path) {
    Opened opened;
    const std::string lockPath = path + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        opened.error = FileError{lockPath, errno}.text();
        return opened;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lockFd);
        opened.error = error == EWOULDBLOCK
                           ? path + ": in use by another quernavil sharing to the same server"
                           : FileError{lockPath, error}.text();
        return opened;
    }

    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Made whole or not at all, so that a new journal is never half a header.
        if (const auto error = writeFileAtomically(path, headerLine(1))) {
            ::close(lockFd);
            opened.error = error->text();
            return opened;
        }
        syncDirectoryOf(path);
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) {
        opened.error = FileError{path, errno}.text();
        ::close(lockFd);
        return opened;
    }
    std::unique_ptr<ShareJournal> journal(new ShareJournal(path, fd, lockFd));
    opened.error = journal->load(opened.bytesCut, opened.zerosCut, opened.damagedLines);
    if (opened.error.empty()) opened.journal = std::move(journal);
    return opened;
}

std::string ShareJournal::load(std::uint64_t& bytesCut, std::uint64_t& zerosCut,
                               std::uint64_t& damagedLines) {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return FileError{path_, errno}.text();
    if (!S_ISREG(status.st_mode)) return FileError{path_, FileError::notRegularFile}.text();
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);

    std::unordered_set<std::uint64_t> answered;
    std::string buffer;
    std::uint64_t bufferAt = 0;  // file offset of buffer[0]
    std::uint64_t goodEnd = 0;   // just after the last good entry
    std::uint64_t badLines = 0;  // damaged lines after goodEnd so far
    bool headerRead = false;
    std::array<char, 1 << 20> chunk;
    for (std::uint64_t readAt = 0; readAt < fileSize;) {
        const ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(readAt));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileError{path_, errno}.text();
        if (n == 0) break;
        readAt += static_cast<std::uint64_t>(n);
        buffer.append(chunk.data(), static_cast<std::size_t>(n));

        std::size_t start = 0;
        for (std::size_t lf; (lf = buffer.find('\n', start)) != std::string::npos; start = lf + 1) {
            const std::string_view line(buffer.data() + start, lf - start);
            const std::uint64_t lineAt = bufferAt + start;
            if (!headerRead) {
                const auto header = headerOf(line);
                if (lineAt != 0 || !header) {
                    return path_ + ": not a share journal of this program; left as it is";
                }
                if (header->first > journalVersion) {
                    return path_ +
                           ": a share journal of a newer version of this program; left "
                           "as it is";
                }
                version_ = header->first;
                nextSeq_ = header->second;
                headerRead = true;
                goodEnd = lf + 1;
                continue;
            }
            bool good = false;
            if (const auto content = checkedContent(line)) {
                std::string_view rest = *content;
                const std::string_view kind = word(rest);
                if (kind == "S") {
                    const std::string_view head = word(rest), tail = word(rest);
                    good = !head.empty() && !tail.empty() && rest.empty();
                    if (good) stations_.push_back({std::string(head), std::string(tail)});
                }
                const std::optional<std::uint64_t> seq =
                    kind == "S" ? std::nullopt : numberOf(word(rest));
                if (!seq || *seq == 0) {
                    // not an entry with a number
                } else if (kind == "R" && !stations_.empty()) {
                    // A time no form can carry would keep the frame, and every
                    // frame after it, from being sent: such a line is damaged.
                    const std::optional<std::int64_t> received = numberOf<std::int64_t>(word(rest));
                    if (received && sidsTimeWritable(*received) && upperHex(rest)) {
                        const auto hexAt =
                            lineAt + static_cast<std::uint64_t>(rest.data() - line.data());
                        pending_.push_back({*seq, hexAt, static_cast<std::uint32_t>(rest.size()),
                                            static_cast<std::uint32_t>(stations_.size() - 1),
                                            *received});
                        if (*seq >= nextSeq_) nextSeq_ = *seq + 1;
                        good = true;
                    }
                } else if (kind == "F" && !rest.empty() &&
                           rest.find(' ') == std::string_view::npos) {
                    const auto bodyAt =
                        lineAt + static_cast<std::uint64_t>(rest.data() - line.data());
                    pending_.push_back({*seq, bodyAt, static_cast<std::uint32_t>(rest.size())});
                    if (*seq >= nextSeq_) nextSeq_ = *seq + 1;
                    good = true;
                } else if (kind == "A" && numberOf(word(rest))) {
                    answered.insert(*seq);
                    good = true;
                }
            }
            if (good) {
                goodEnd = bufferAt + lf + 1;
                damagedLines += badLines;
                badLines = 0;
            } else {
                ++badLines;
            }
        }
        buffer.erase(0, start);
        bufferAt += start;
    }
    if (!headerRead) {
        if (fileSize != 0) return path_ + ": not a share journal of this program; left as it is";
        // An empty file under our name: given the first line it lacks.
        std::string header = headerLine(nextSeq_);
        if (auto error = writeAll(fd_, header, path_)) return error->text();
        goodEnd = header.size();
        unsynced_ = true;
        unsyncedSince_ = std::chrono::steady_clock::now();
    }

    // Only torn or damaged bytes follow the last good entry: cut them off, so
    // that the next entry starts a line of its own. The zeros at the very end
    // (after the last line end) are the room made ahead by a run that was
    // killed, or what a power cut left of a growing file.
    if (headerRead && goodEnd < fileSize) {
        if (::ftruncate(fd_, static_cast<off_t>(goodEnd)) != 0 || ::fdatasync(fd_) != 0) {
            return FileError{path_, errno}.text();
        }
        bytesCut = fileSize - goodEnd;
        const std::size_t lastByte = buffer.find_last_not_of('\0');
        const std::uint64_t zeros =
            lastByte == std::string::npos ? buffer.size() : buffer.size() - lastByte - 1;
        zerosCut = std::min(zeros, bytesCut);
    }
    size_ = goodEnd;
    allocated_ = goodEnd;

    if (!answered.empty()) {
        std::erase_if(pending_, [&](const Waiting& w) { return answered.count(w.seq) != 0; });
    }
    // Everything answered: start afresh rather than carry old entries along
    // (or an old version's first line).
    if (pending_.empty() && (size_ > headerLine(nextSeq_).size() || version_ < journalVersion)) {
        if (auto error = compact()) return error->text();
    }
    return {};
}

std::optional<FileError> ShareJournal::makeRoom(std::uint64_t bytes) {
    const std::uint64_t end =
        std::max(allocated_, (size_ + bytes + growStep - 1) / growStep * growStep);
    if (end > allocated_) {
        // Reserved on the disk now: a store into the map never finds it full.
        if (const int error = ::posix_fallocate(fd_, static_cast<off_t>(allocated_),
                                                static_cast<off_t>(end - allocated_))) {
            if (::ftruncate(fd_, static_cast<off_t>(allocated_)) != 0) {
                // Left to the next start, which cuts the zeros after the last entry.
            }
            return FileError{path_, error};
        }
        allocated_ = end;
    }
    // The old map goes to the keeper to be unmapped; what its last pages hold
    // goes to the disk at the next sync.
    if (map_ != nullptr) keeper_.release(map_ + mappedFrom_, mapLength_ - mappedFrom_, -1, 0);
    map_ = nullptr;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t at = size_ / page * page;
    const auto length = static_cast<std::size_t>(allocated_ - at);
    void* map =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(at));
    if (map == MAP_FAILED) return FileError{path_, errno};
    map_ = static_cast<char*>(map);
    mapAt_ = at;
    mapLength_ = length;
    mappedFrom_ = 0;
    // Each page of the room is made writable ahead of the entries, so that an
    // append finds no page to fault in (the page of the entries' end is in
    // use already).
    const std::size_t from = (size_ - mapAt_) / page * page + page;
    if (from < mapLength_) keeper_.touch(map_ + from, mapLength_ - from);
    return std::nullopt;
}

void ShareJournal::releaseWritten() {
    // Whole parts behind the entries' end leave the map and go to the disk
    // as they come, on the keeper's thread: a sync, and a stop, then has
    // little left to write (at a stop after 10,000 frames the sync took 3 ms
    // with nothing written before, more than the rest of the logger's stop).
    constexpr std::uint64_t part = std::uint64_t{256} << 10;
    const std::uint64_t mappedAt = mapAt_ + mappedFrom_;
    if (size_ - mappedAt < part) return;
    const std::uint64_t length = (size_ - mappedAt) / part * part;
    keeper_.release(map_ + mappedFrom_, static_cast<std::size_t>(length), fd_, mappedAt);
    mappedFrom_ += static_cast<std::size_t>(length);
}

void ShareJournal::unmap() {
    keeper_.idle();
    if (map_ == nullptr) return;
    if (mappedFrom_ < mapLength_) ::munmap(map_ + mappedFrom_, mapLength_ - mappedFrom_);
    map_ = nullptr;
    mapLength_ = 0;
    mappedFrom_ = 0;
}

std::optional<FileError> ShareJournal::cutToEntries() {
    unmap();
    if (allocated_ == size_) return std::nullopt;
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0 || ::fdatasync(fd_) != 0) {
        return FileError{path_, errno};  // the next open cuts the zeros
    }
    allocated_ = size_;
    return std::nullopt;
}

std::optional<FileError> ShareJournal::append(std::string& line) {
    seal(line);
    if (map_ == nullptr || allocated_ - size_ < line.size()) {
        if (auto error = makeRoom(line.size())) return error;
    }
    // In the page cache once copied: a kill of the program cannot lose it.
    std::memcpy(map_ + (size_ - mapAt_), line.data(), line.size());
    size_ += line.size();
    releaseWritten();
    if (!unsynced_) {
        unsynced_ = true;
        unsyncedSince_ = std::chrono::steady_clock::now();
        appendsUnsynced_ = 0;
        return std::nullopt;
    }
    // A stream of frames that never lets the owner's timer run is synced too.
    // The clock is read every so many appends only: in a virtual machine a
    // reading costs as much as the rest of an append.
    if (++appendsUnsynced_ % clockEvery == 0 &&
        std::chrono::steady_clock::now() - unsyncedSince_ >= syncDelay) {
        return sync();
    }
    return std::nullopt;
}

std::optional<FileError> ShareJournal::enqueue(std::string_view body, std::uint64_t* seq) {
    if (body.empty() || breaksEntry(body)) return FileError{path_, EINVAL};
    line_.assign("F ");
    appendNumber(line_, nextSeq_);
    line_.push_back(' ');
    const std::uint64_t bodyAt = size_ + line_.size();
    line_.append(body);
    return queue(line_, bodyAt, static_cast<std::uint32_t>(body.size()), noStation, 0, seq);
}

void ShareJournal::setStation(std::string_view head, std::string_view tail) {
    station_.reset();
    // Parts that would break their entry leave no station: frames are refused.
    if (head.empty() || tail.empty() || breaksEntry(head) || breaksEntry(tail)) return;
    station_ = Station{std::string(head), std::string(tail)};
    stationJournaled_ =
        !stations_.empty() && stations_.back().head == head && stations_.back().tail == tail;
}

std::optional<FileError> ShareJournal::journalStation() {
    line_.assign("S ");
    line_ += station_->head;
    line_.push_back(' ');
    line_ += station_->tail;
    const std::uint64_t before = size_;
    std::optional<FileError> error = append(line_);
    if (size_ == before) return error;
    stations_.push_back(*station_);
    stationJournaled_ = true;
    return error;
}

std::optional<FileError> ShareJournal::enqueueFrame(std::int64_t receivedMilliseconds,
                                                    std::string_view ax25, std::uint64_t* seq) {
    if (!station_ || ax25.empty() || !sidsTimeWritable(receivedMilliseconds)) {
        return FileError{path_, EINVAL};
    }
    if (version_ < journalVersion) {
        // A reader of the old version finds what it knows until the file is replaced.
        std::string hex, body;
        appendHex(hex, ax25);
        appendSidsForm(body, station_->head, station_->tail, receivedMilliseconds, hex);
        return enqueue(body, seq);
    }
    if (!stationJournaled_) {
        if (auto error = journalStation()) return error;
    }
    line_.assign("R ");
    appendNumber(line_, nextSeq_);
    line_.push_back(' ');
    appendNumber(line_, static_cast<std::uint64_t>(receivedMilliseconds));
    line_.push_back(' ');
    const std::uint64_t hexAt = size_ + line_.size();
    appendHex(line_, ax25);
    return queue(line_, hexAt, static_cast<std::uint32_t>(2 * ax25.size()),
                 static_cast<std::uint32_t>(stations_.size() - 1), receivedMilliseconds, seq);
}

// Appends the entry of a frame and keeps it waiting, even when only the sync failed.
std::optional<FileError> ShareJournal::queue(std::string& line, std::uint64_t bodyAt,
                                             std::uint32_t bodyLength, std::uint32_t station,
                                             std::int64_t received, std::uint64_t* seq) {
    std::optional<FileError> error = append(line);
    if (error && size_ < bodyAt) return error;
    pending_.push_back({nextSeq_, bodyAt, bodyLength, station, received});
    if (seq != nullptr) *seq = nextSeq_;
    ++nextSeq_;
    return error;
}

bool ShareJournal::oldest(std::uint64_t& seq, std::string& body,
                          std::optional<FileError>& error) const {
    error.reset();
    if (head_ == pending_.size()) return false;
    const Waiting& w = pending_[head_];
    std::string text(w.bodyLength, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n =
            ::pread(fd_, text.data() + got, text.size() - got, static_cast<off_t>(w.bodyAt + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = FileError{path_, n < 0 ? errno : EIO};
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    if (w.station == noStation) {
        body = std::move(text);
    } else {
        const Station& station = stations_[w.station];
        body.clear();
        if (!appendSidsForm(body, station.head, station.tail, w.received, text)) {
            error = FileError{path_, EINVAL};
            return false;
        }
    }
    seq = w.seq;
    return true;
}

std::optional<FileError> ShareJournal::answerOldest(const ShareAnswer& answer) {
    if (head_ == pending_.size()) return FileError{path_, EINVAL};
    line_.assign("A ");
    appendNumber(line_, pending_[head_].seq);
    line_.push_back(' ');
    appendNumber(line_, static_cast<std::uint64_t>(answer.status < 0 ? 0 : answer.status));
    if (answer.rejected) {
        line_ += " rejected ";
        appendEscapedLine(line_, std::string_view(answer.firstLine).substr(0, firstLineLimit));
    } else {
        line_ += " sent";
    }
    const std::uint64_t before = size_;
    std::optional<FileError> error = append(line_);
    if (size_ == before) return error;  // not journaled: the frame still waits
    ++head_;
    // The answered entries are dropped from memory now and then, not one by one.
    if (head_ == pending_.size()) {
        pending_.clear();
        head_ = 0;
    } else if (head_ >= 4096 && head_ * 2 >= pending_.size()) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    if (!error && pending_.empty() && size_ >= compactAt_) error = compact();
    return error;
}

std::optional<FileError> ShareJournal::sync() {
    startSync();
    return finishSync();
}

void ShareJournal::startSync() {
    if (!unsynced_) return;
    unsynced_ = false;
    // The map goes first (the next append maps the room again). A page still
    // mapped would be made read-only again as it is written out, one page at
    // a time, and each such change interrupts every core the program runs on:
    // in a virtual machine about 5 us a page, as much as appending the two
    // dozen entries it holds. One unmap is one change for all of them. What
    // was copied into the map is in the file's pages, which the sync writes.
    // (The keeper does the same for the parts behind the entries' end.)
    unmap();
    keeper_.sync(fd_);
}

std::optional<FileError> ShareJournal::finishSync() {
    keeper_.idle();
    if (const int error = keeper_.takeSyncError()) return FileError{path_, error};
    return std::nullopt;
}

std::optional<FileError> ShareJournal::compact() {
    // Every answer is on stable storage before the file that holds them goes.
    if (auto error = sync()) return error;
    const std::string header = headerLine(nextSeq_);
    if (auto error = writeFileAtomically(path_, header)) return error;
    syncDirectoryOf(path_);
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return FileError{path_, errno};
    unmap();  // the old file, and the room made in it, go with it
    ::close(fd_);
    fd_ = fd;
    size_ = header.size();
    allocated_ = size_;
    pending_.clear();
    head_ = 0;
    version_ = journalVersion;
    stations_.clear();
    stationJournaled_ = false;
    return std::nullopt;
}

std::unordered_set<std::string> ShareJournal::bodies() const {
    std::unordered_set<std::string> all;
    std::string content;
    content.resize(size_);
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n =
            ::pread(fd_, content.data() + got, content.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    content.resize(got);
    std::size_t start = content.find('\n');
    std::optional<Station> station;
    std::string body;
    while (start != std::string::npos && start + 1 < content.size()) {
        const std::size_t end = content.find('\n', start + 1);
        std::string_view line(content.data() + start + 1,
                              (end == std::string::npos ? content.size() : end) - start - 1);
        start = end;
        const auto checked = checkedContent(line);
        if (!checked) continue;
        std::string_view rest = *checked;
        const std::string_view kind = word(rest);
        if (kind == "S") {
            const std::string_view head = word(rest);
            station = Station{std::string(head), std::string(word(rest))};
        } else if (kind == "F") {
            word(rest);
            all.emplace(rest);
        } else if (kind == "R" && station) {
            word(rest);
            const std::optional<std::int64_t> received = numberOf<std::int64_t>(word(rest));
            body.clear();
            if (received && appendSidsForm(body, station->head, station->tail, *received, rest)) {
                all.insert(body);
            }
        }
    }
    return all;
}

}  // namespace quernavil
