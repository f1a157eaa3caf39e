// The alarm monitor in-process on a session: events from the rows as they are
// decoded, and the notice when a series can take no more rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "alarm_hook.h"
#include "import_fixtures.h"
#include "recording_view.h"

namespace quernavil {
namespace {

// Collects everything written to its stream in memory, so the test can read the alarm hook's
// messages without touching a file.
class CapturedStream {
  public:
    // open_memstream points data_ and size_ at a buffer that grows as the stream is written; they
    // reflect the writes only after a flush, which is why text() flushes first.
    CapturedStream() : file_(open_memstream(&data_, &size_)) {}
    ~CapturedStream() {
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(data_, size_);
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// Searches again from one past each hit, so overlapping occurrences are counted too.
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

TEST(AlarmMonitor, TellsEventsAndOnceWhenASeriesIsFull) {
    test::RecordingView view;
    Session session(view);
    CapturedStream err;
    AlarmHook hook({}, err.file());
    FieldLimitsArray limits{};
    limits[0] = FieldLimits{3.6, 3.8, 4.15, 4.3};
    AlarmMonitor monitor(session, limits, hook);

    // Each call decodes one EM_MN record at time 1600000000 + i, the voltage in millivolts. With
    // limits 3.6, 3.8, 4.15, 4.3, 4200 mV (4.2) lies above 4.15 and raises the EM_MN.1 alarm, and
    // 4000 mV brings it back within and clears it.
    const auto decode = [&](int i, int millivolts) {
        const std::string text = "EM,MN," + std::to_string(1600000000 + i) + "," +
                                 std::to_string(millivolts) + ",5200,120,3,4,25,3300";
        session.decoderForTests().decodeRecord(text, test::ax25Frame(text));
    };
    decode(0, 4200);
    decode(1, 4000);
    EXPECT_EQ(count(err.text(), "alarm raised: EM_MN.1"), 1U) << err.text();
    EXPECT_EQ(count(err.text(), "alarm cleared: EM_MN.1"), 1U) << err.text();

    // Decodes rows up to index maxRows + 4, five rows past a full series, yet the full notice must
    // be printed exactly once.
    for (int i = 2; i < TelemetrySeries::maxRows + 5; ++i) decode(i, 4000);
    EXPECT_EQ(count(err.text(), "the EM_MN series holds its 32767 rows"), 1U) << err.text();
}

}  // namespace
}  // namespace quernavil
