// The queue of frames waiting to be shared with a SIDS server, kept in a
// journal file so that a restart, a kill or a power cut loses no frame and
// sends none twice, except the one whose answer had not been journaled.
//
// The file is text, one entry a line, and is only ever appended to while in use:
//
//   quernavil-share-journal 2 NEXT          first line; NEXT is the number the
//                                           next frame will get
//   S HEAD TAIL CRC                         the station's parts of the forms of
//                                           the R entries after it (form-encoded:
//                                           "noradID=N&source=CALL" and
//                                           "locator=longLat&longitude=..&latitude=..")
//   R SEQ MS HEX CRC                        a frame queued: its number, its
//                                           reception time (Unix milliseconds)
//                                           and its bytes in upper-case hexadecimal;
//                                           its form is made when it is sent
//   F SEQ BODY CRC                          a frame queued with the whole form
//                                           body of its request
//   A SEQ STATUS sent CRC                   the server took frame SEQ (2xx)
//   A SEQ STATUS rejected LINE CRC          the server refused it for good; LINE
//                                           is the first line of its answer
//
// A journal of version 1 (written before R and S entries were) holds F and A
// entries only; it is added to with F entries until it is replaced, and the
// file that replaces it is of version 2. An R entry takes half the bytes of an
// F entry, which is what the live logger pays for each frame.
//
// SEQ counts from 1 and never repeats within a file. CRC is the CRC-32 (the one
// of zlib and PNG) of every byte of the line before the blank that precedes it,
// in 8 lower-case hexadecimal digits. LINE keeps printable ASCII and writes
// blanks, other bytes and "%" as "%XX"; an empty line is "-". A line that does
// not end in LF or whose CRC does not match was torn by a power cut or damaged:
// it is never read as an entry, and when only such bytes follow the last good
// entry they are cut off before anything is appended.
//
// While in use, the file is longer than its entries: room is made ahead in
// steps of growStep bytes (reserved on the disk, so that a full disk is an
// error when room is made, never a lost entry later), and each entry is copied
// into a shared map of the file's tail, which puts it in the system's page
// cache at once: a killed program loses no entry, and no system call is made
// per entry. The room left is zeros; at a clean close the file is cut to its
// entries, and at an open after a kill the zeros after the last entry are cut.
//
// A frame is waiting while no answer names it. Once every frame in the file is
// answered and the file has grown past a threshold, it is replaced (a new file
// holding only the first line, renamed over it): the only time it is rewritten.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "file_error.h"
#include "map_keeper.h"

namespace quernavil {

struct ShareAnswer {
    int status = 0;         // the HTTP status
    bool rejected = false;  // refused for good rather than taken
    std::string firstLine;  // of a rejection's answer
};

class ShareJournal {
  public:
    // An appended entry waits at most this long before it is put on stable
    // storage, by the owner's timer or by the next append.
    static constexpr std::chrono::milliseconds syncDelay{500};
    // A file all of whose frames are answered is replaced once it is this large.
    static constexpr std::uint64_t defaultCompactAt = std::uint64_t{1} << 20;
    // Of a rejection's first line, this many bytes are kept.
    static constexpr std::size_t firstLineLimit = 200;
    // Room for entries is made ahead in steps of this many bytes.
    static constexpr std::uint64_t growStep = std::uint64_t{1} << 20;

    struct Opened {
        std::unique_ptr<ShareJournal> journal;
        std::string error;               // why there is no journal
        std::uint64_t bytesCut = 0;      // after the last good entry, cut off
        std::uint64_t zerosCut = 0;      // of those, the zeros at the end: room left by a kill
        std::uint64_t damagedLines = 0;  // damaged entries before the last good one, skipped
    };

    // "share-queue-XXXXXXXXXXXXXXXX.journal": one journal per server, named by
    // the first 16 hexadecimal digits of the URL's SHA-256, so that frames
    // queued for one server never go to another and the file names no secret
    // that the URL may hold.
    static std::string fileName(std::string_view url);

    // Opens the journal at `path`, making it when missing. Only one program
    // uses a journal at a time: a second one is refused.
    static Opened open(const std::string& path);
    ~ShareJournal();
    ShareJournal(const ShareJournal&) = delete;
    ShareJournal& operator=(const ShareJournal&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t fileSize() const { return size_; }
    // Frames without an answer.
    std::uint64_t waiting() const { return pending_.size() - head_; }

    // Appends a frame's form body (no blanks, no line ends; form encoding has
    // none). Its number, or the error that kept it out of the journal.
    std::optional<FileError> enqueue(std::string_view body, std::uint64_t* seq = nullptr);

    // The station's parts of the forms of the frames queued from now on (see
    // SidsRequestBuilder), journaled before the first of them; parts with
    // blanks or line ends (no form-encoded text has them) set no station.
    void setStation(std::string_view head, std::string_view tail);
    // Appends a frame received at `receivedMilliseconds` (Unix time), for the
    // station set; its form is made when it is sent. EINVAL without a station,
    // for an empty frame or a time no form can carry.
    std::optional<FileError> enqueueFrame(std::int64_t receivedMilliseconds, std::string_view ax25,
                                          std::uint64_t* seq = nullptr);

    // The oldest frame without an answer; false when none waits or it cannot be read.
    bool oldest(std::uint64_t& seq, std::string& body, std::optional<FileError>& error) const;
    // Journals the answer to the oldest frame that waits.
    std::optional<FileError> answerOldest(const ShareAnswer& answer);

    bool syncPending() const { return unsynced_; }
    std::optional<FileError> sync();
    // sync() in two halves: the file is synced on another thread meanwhile,
    // so that a caller can sync its own files beside it.
    void startSync();
    std::optional<FileError> finishSync();

    void setCompactAt(std::uint64_t bytes) { compactAt_ = bytes; }
    // The bodies of every frame in the file, answered or not.
    std::unordered_set<std::string> bodies() const;

  private:
    // A frame without an answer: where its body (F) or hexadecimal bytes (R) are.
    struct Waiting {
        std::uint64_t seq;
        std::uint64_t bodyAt;  // offset in the file
        std::uint32_t bodyLength;
        std::uint32_t station = noStation;  // of an R entry, in stations_
        std::int64_t received = 0;          // of an R entry, Unix milliseconds
    };
    static constexpr std::uint32_t noStation = 0xFFFFFFFF;
    struct Station {
        std::string head, tail;
    };

    ShareJournal(std::string path, int fd, int lockFd);
    std::optional<FileError> append(std::string& line);
    std::optional<FileError> queue(std::string& line, std::uint64_t bodyAt,
                                   std::uint32_t bodyLength, std::uint32_t station,
                                   std::int64_t received, std::uint64_t* seq);
    std::optional<FileError> journalStation();
    std::optional<FileError> compact();
    std::string load(std::uint64_t& bytesCut, std::uint64_t& zerosCut, std::uint64_t& damagedLines);
    std::optional<FileError> makeRoom(std::uint64_t bytes);
    void releaseWritten();
    void unmap();
    std::optional<FileError> cutToEntries();

    std::string path_;
    int fd_ = -1;
    int lockFd_ = -1;
    std::uint64_t size_ = 0;       // the entries' end
    std::uint64_t allocated_ = 0;  // the file's length: size_ and the room made ahead
    char* map_ = nullptr;          // of the file from mapAt_, mapLength_ bytes
    std::uint64_t mapAt_ = 0;
    std::size_t mapLength_ = 0;
    std::size_t mappedFrom_ = 0;  // the map's bytes before it went to the keeper
    std::uint64_t nextSeq_ = 1;
    int version_ = 2;
    std::vector<Station> stations_;   // of the S entries in the file, in order
    std::optional<Station> station_;  // set by setStation
    bool stationJournaled_ = false;   // station_ is stations_.back() and in the file
    std::vector<Waiting> pending_;
    std::size_t head_ = 0;  // pending_ before it are answered
    std::uint64_t compactAt_ = defaultCompactAt;
    static constexpr std::uint32_t clockEvery = 32;  // appends
    bool unsynced_ = false;
    std::chrono::steady_clock::time_point unsyncedSince_;
    std::uint32_t appendsUnsynced_ = 0;
    std::string line_;     // reused
    MapKeeper keeper_;  // of the map's pages ahead of the entries and behind them
};

}  // namespace quernavil
