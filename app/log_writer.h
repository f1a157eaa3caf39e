// Output-log lines on a stream, each ended by one LF instead of CR LF and holding
// no CR or LF of its own: gathered in a large buffer for the file commands, or
// flushed line by line for the live logger.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "file_error.h"

namespace quernavil {

class LogWriter {
  public:
    // A command's output goes in large writes; a live logger's is seen at once.
    enum class Flush { WhenFull, EveryLine };

    LogWriter(std::FILE* stream, Flush flush);

    void writeLine(std::string_view line);
    // Everything written out; the error, for "standard output", when the stream
    // refused any of it (a full disk, a closed pipe).
    std::optional<FileError> finish();
    // The stream refused a line already (a closed pipe, a full disk).
    bool failed() const { return error_ != 0; }

  private:
    void flushBuffer();

    std::FILE* stream_;
    Flush flush_;
    std::string buffer_;
    int error_ = 0;  // the first failure's errno; 0 while all went well
};

}  // namespace quernavil
