// The analysis window over the mission archive: the source switch and its
// default, a single sample beyond a limit marked at every zoom of ten years,
// the readout of a bucket, the CSV of the range in view (buckets zoomed out,
// records zoomed in), and the session's view as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QThread>
#include <QTreeWidgetItemIterator>
#include <chrono>
#include <cmath>

#include "analysis_plot.h"
#include "analysis_window.h"
#include "archive.h"
#include "archive_picture.h"
#include "archive_writer.h"
#include "conversions.h"
#include "csv_export.h"
#include "pass_list.h"
#include "recording_view.h"
#include "scripted_dialogs.h"
#include "session.h"
#include "sqlite_handles.h"
#include "window_controls.h"
#include "window_fixture.h"

namespace quernavil {
namespace {

using test::TempDir;

// Every time in this file is in unix seconds counted from here; the planted sample lies at
// 1451606400 + 800 * 262800 + 7 * 30 = 1661846610.
constexpr double missionStart = 1451606400;  // 2016-01-01 00:00:00 UTC
// 262800 s between pass starts, three days and an hour, so each pass begins an hour later in the
// day than the one before.
constexpr double passEvery = 3 * 86400 + 3600;
// 1215 * 262800 = 319302000 s, about 3696 days, and 1215 * 20 = 24300 records in all.
constexpr int passes = 1215;  // ten years
// A pass is 20 records 30 s apart, so its records span 570 s.
constexpr int recordsPerPass = 20;
constexpr double recordEvery = 30;
constexpr int plantedPass = 800;
constexpr int plantedRecord = 7;
// Above the red high limit of 2000 that Mission rebuilds the pyramid with. Every other value lies
// in 100..149, below even the yellow limit of 1500, so this is the only sample out of limits.
constexpr double plantedValue = 2000.5;
// The index fieldOf gives for column 1 of A1_GYRO, used to index limits, to check the field in the
// window and to look up its graph and columns.
const int gyro = fieldOf(RecordType::A1_GYRO, 1);

// The tests' own copy of what was written, from which expected counts, extremes and CSV rows are
// recomputed.
struct Sample {
    double time, value;
};

// Builds one stored A1_GYRO reception at the given archive position. The position goes into the
// frame text, so no two frames are alike. The values are the sample, its negation and 1, with
// valueCount matching the three.
void addGyro(ArchiveWriter& writer, std::uint64_t position, double time, double value) {
    const std::string text = "A1,GYRO," + std::to_string(position);
    ArchiveReception reception;
    reception.source = "mission.kss";
    reception.position = position;
    reception.result = "stored";
    reception.frame = text;
    reception.length = text.size();
    reception.type = RecordType::A1_GYRO;
    reception.time = time;
    reception.values = {value, -value, 1};
    reception.valueCount = 3;
    reception.text = text;
    // A refused add fails the test but returns normally, printing the writer's error.
    EXPECT_TRUE(writer.add(reception)) << writer.error();
}

// Ten years of passes of A1_GYRO records, every value in its limits but one.
struct Mission {
    // Owns the temporary directory that holds the archive file for as long as the Mission lives.
    TempDir dir;
    std::string path = dir.path("mission.sqlite");
    std::vector<Sample> samples;  // column 1, in time order
    // Filled in by the constructor when it meets pass 800, record 7.
    double plantedTime = 0;

    // Opens the archive for writing and rebuilds its pyramid with the gyro limits before any
    // record is added. It then writes all 24300 records through one writer and commits them once
    // at the end.
    Mission() {
        std::string error;
        auto archive = Archive::open(path, Archive::Access::Write, error);
        EXPECT_TRUE(archive) << error;
        // The archive counts with the limits of the window's limits file.
        PyramidLimits limits;
        // Only the high limits are set: 1500 yellow, 2000 red.
        FieldLimits band;
        band.yellowHigh = 1500;
        band.redHigh = 2000;
        // Only the gyro field's entry is set; the limits are indexed by field.
        limits[static_cast<std::size_t>(gyro)] = band;
        sqlite3* db = archive->connection();
        // The && chain stops at the first failing step, so a failed rebuild skips COMMIT and
        // leaves its message in error.
        EXPECT_TRUE(execute(db, "BEGIN IMMEDIATE", error) && rebuildPyramid(db, limits, error) &&
                    execute(db, "COMMIT", error))
            << error;
        ArchiveWriter writer(*archive);
        std::uint64_t position = 0;
        for (int p = 0; p < passes; ++p) {
            for (int r = 0; r < recordsPerPass; ++r) {
                // For example, p = 800 and r = 7 give 1451606400 + 210240000 + 210 = 1661846610.
                const double time = missionStart + p * passEvery + r * recordEvery;
                const bool planted = p == plantedPass && r == plantedRecord;
                // (7p + r) % 50 keeps the values in 100..149; for example p = 1, r = 3 gives 100 +
                // 10 = 110.
                const double value = planted ? plantedValue : 100 + (p * 7 + r) % 50;
                if (planted) plantedTime = time;
                samples.push_back({time, value});
                addGyro(writer, position++, time, value);
            }
        }
        EXPECT_TRUE(writer.commit()) << writer.error();
    }
};

// The function-local static builds the mission once per process, on the first call, and every
// later test reads the same archive.
const Mission& mission() {
    static const Mission m;
    return m;
}

struct ArchiveFixture {
    // Any session rows are added before the window is built: row i at time 1600000000 + 10i with
    // value 5 + i, so three rows span 20 s.
    explicit ArchiveFixture(const std::string& archivePath = mission().path, int sessionRows = 0) {
        for (int i = 0; i < sessionRows; ++i) {
            const int row = *store.appendRow(RecordType::A1_GYRO);
            store.setColumn(RecordType::A1_GYRO, row, 0, 1600000000 + i * 10.0);
            store.setColumn(RecordType::A1_GYRO, row, 1, 5 + i);
        }
        // The window keeps its settings in windows.ini inside this fixture's own temporary
        // directory.
        window = std::make_unique<AnalysisWindow>(
            session, QString::fromStdString(dir.path("windows.ini")), &dialogs);
        // The same size in every test gives the plot the same width, which the column and pixel
        // arithmetic of the tests depends on.
        window->resize(1100, 800);
        window->show();
        window->setCheckedFields({gyro});
        // Ten years of this mission are then read as buckets, a few days as records.
        window->setMaxRecordsRead(2000);
        window->setArchivePath(QString::fromStdString(archivePath));
        // Waits for the first read of the archive before the test looks at anything.
        settle();
    }
    // Until the archive has answered what was asked.
    void settle() const {
        // A 20 s deadline. On timeout the loop simply ends and the test's own checks report what
        // is missing.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            // Processing events before the check lets answers already delivered to the event loop
            // be applied first.
            QApplication::processEvents();
            if (!window->archiveReading() && !window->archiveRecordsPending()) break;
            QThread::msleep(2);
        } while (std::chrono::steady_clock::now() < end);
        // One more pass of events and a replot, so that what the tests inspect reflects the last
        // answer.
        QApplication::processEvents();
        plot()->replot();
    }
    AnalysisPlot* plot() const { return test::plot(*window); }
    // Sets the range and processes events once, without waiting for the archive. This lets a test
    // look at the plot before the records of the new range arrive.
    void show(double from, double to) const {
        plot()->setTimeRange(QCPRange(from, to));
        QApplication::processEvents();
    }
    // The replot lays out the axes first, so coordToPixel maps the time with the current layout.
    // The move is sent to panel 0 at its vertical centre, with no button held.
    void hover(double time) const {
        plot()->replot();
        const QPoint pos(
            static_cast<int>(plot()->panel(0)->axis(QCPAxis::atBottom)->coordToPixel(time)),
            plot()->panel(0)->center().y());
        QMouseEvent move(QEvent::MouseMove, pos, plot()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot(), &move);
    }
    // Exports into the fixture's directory and returns the whole file as text.
    std::string exportCsv(const char* name) {
        const std::string path = dir.path(name);
        EXPECT_TRUE(window->exportCsv(QString::fromStdString(path)));
        return TempDir::read(path);
    }

    // Members are built in order, so dir exists before session uses its path. They are destroyed
    // in reverse, so the window goes before the session and dialogs it was given.
    TempDir dir;
    test::RecordingView view;
    Session session{view, dir.path("")};
    // A reference into the session's state, used to add rows before the window opens.
    TelemetryStore& store = session.stateForTests().store;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<AnalysisWindow> window;
};

// Splits on '\n' without producing a trailing empty line: "a\nb\n" gives {"a", "b"}, "a\nb" gives
// the same, and empty text gives nothing.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        // At the last line find returns npos, so substr took the rest and start jumps to the end.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

TEST(AnalysisArchive, ABucketsMarkComesFromTheWindowsLimitsElseFromTheArchivesCounts) {
    // With the window's limits, a bucket's min and max decide the mark: 9.5 is over yellowHigh 9
    // and -1 is under redLow 0. Without them, the archive's out and red counts decide.
    const FieldLimits limits{.redLow = 0, .yellowLow = 1, .yellowHigh = 9, .redHigh = 10};
    const struct {
        std::optional<FieldLimits> window;
        double min, max;
        std::uint64_t count, out, red;
        LimitState expected;
    } cases[] = {
        {limits, 2, 8, 5, 0, 0, LimitState::Normal},
        {limits, 2, 9.5, 5, 0, 0, LimitState::Yellow},  // the window's limits decide
        {limits, -1, 8, 5, 0, 0, LimitState::Red},
        {std::nullopt, -1, 8, 5, 0, 0, LimitState::Normal},
        {std::nullopt, -1, 8, 5, 2, 0, LimitState::Yellow},
        {std::nullopt, -1, 8, 5, 2, 1, LimitState::Red},
        {std::nullopt, -1, 8, 0, 2, 1, LimitState::Normal},  // an empty bucket has no mark
    };
    // Each case is printed on failure so the failing row can be told apart.
    for (const auto& c : cases) {
        EXPECT_EQ(summaryMark(c.window, c.min, c.max, c.count, c.out, c.red), c.expected)
            << c.min << ".." << c.max << " out " << c.out << " red " << c.red;
    }
}

TEST(AnalysisArchive, TheArchiveIsShownWhenOneExistsAndTheSessionIsEmpty) {
    const struct {
        const char* what;
        bool archiveExists;
        int sessionRows;
        AnalysisWindow::Source expected;
    } cases[] = {
        {"archive, empty session", true, 0, AnalysisWindow::Source::Archive},
        {"archive, session with rows", true, 3, AnalysisWindow::Source::Session},
        {"no archive, empty session", false, 0, AnalysisWindow::Source::Session},
    };
    for (const auto& c : cases) {
        // A path that cannot exist stands for an absent archive.
        ArchiveFixture f(c.archiveExists ? mission().path : "/nonexistent/archive.sqlite",
                         c.sessionRows);
        EXPECT_EQ(f.window->source(), c.expected) << c.what;
        auto* picker = test::findNamed<QComboBox>(*f.window, "SourcePicker");
        ASSERT_NE(picker, nullptr);
        // The picker's text must agree with the source the window chose.
        EXPECT_EQ(picker->currentText(),
                  c.expected == AnalysisWindow::Source::Archive ? "Archive" : "Session")
            << c.what;
    }
}

TEST(AnalysisArchive, SwitchingBackShowsTheSessionAsBefore) {
    // With session rows, the window starts on the Session source, as the previous test requires.
    ArchiveFixture f(mission().path, 3);
    // Copies the gyro graph's points as time and value pairs, for exact comparison after the
    // switch back.
    const auto sessionPoints = [&f] {
        std::vector<std::pair<double, double>> points;
        for (auto it = f.plot()->graphOf(gyro)->data()->constBegin();
             it != f.plot()->graphOf(gyro)->data()->constEnd(); ++it)
            points.emplace_back(it->key, it->value);
        return points;
    };
    const auto before = sessionPoints();
    const QCPRange rangeBefore = f.plot()->timeRange();
    ASSERT_EQ(before.size(), 3u);

    auto* picker = test::findNamed<QComboBox>(*f.window, "SourcePicker");
    picker->setCurrentText("Archive");
    f.settle();
    EXPECT_EQ(f.window->source(), AnalysisWindow::Source::Archive);
    // The archive view must start within 100 days of the mission's first sample.
    EXPECT_NEAR(f.plot()->timeRange().lower, mission().samples.front().time, 86400 * 100);
    EXPECT_EQ(test::shownPassList(*f.window)->objectName(), "ArchivePassList");
    // Without limits of its own the window marks what the archive counted: one
    // sample beyond a red limit.
    const std::vector<TimeMark> marks = f.plot()->limitMarks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_LE(marks[0].from, mission().plantedTime);
    EXPECT_GT(marks[0].to, mission().plantedTime);
    EXPECT_EQ(marks[0].state, LimitState::Red);

    picker->setCurrentText("Session");
    f.settle();
    EXPECT_EQ(f.window->source(), AnalysisWindow::Source::Session);
    // The points and the range must come back exactly as they were, not merely close.
    EXPECT_EQ(sessionPoints(), before);
    EXPECT_EQ(f.plot()->timeRange().lower, rangeBefore.lower);
    EXPECT_EQ(f.plot()->timeRange().upper, rangeBefore.upper);
    EXPECT_EQ(test::shownPassList(*f.window)->objectName(), "PassList");
    EXPECT_TRUE(test::shownPassList(*f.window)->isVisibleTo(f.window.get()));
    // The three session rows, 10 s apart, form a single pass.
    EXPECT_EQ(test::shownPassList(*f.window)->passes().size(), 1u);
    EXPECT_TRUE(f.plot()->limitMarks().empty());
    EXPECT_EQ(test::findNamed<QLabel>(*f.window, "ArchiveStatus")->text(), "");
}

// Halving the range around the one sample beyond the red limit, from ten years
// down to less than its pass: it is marked, red, in one place only, both before
// the records of a narrow range arrive and after.
TEST(AnalysisArchive, ASingleSampleBeyondALimitIsMarkedAtEveryZoom) {
    ArchiveFixture f;
    // The two high limits match those the archive counted with, 1500 and 2000.
    const std::string limits = f.dir.write("limits.txt", "A1_GYRO.1 = -, -, 1500, 2000\n");
    ASSERT_TRUE(f.window->loadLimits(QString::fromStdString(limits)));
    const double t = mission().plantedTime;
    // A mark must cover the planted time: from <= t < to.
    const auto expectOneMarkAt = [&](const std::string& when) {
        const std::vector<TimeMark> marks = f.plot()->limitMarks();
        ASSERT_EQ(marks.size(), 1u) << when;
        EXPECT_LE(marks[0].from, t) << when;
        EXPECT_GT(marks[0].to, t) << when;
        EXPECT_EQ(marks[0].state, LimitState::Red) << when;
    };
    double span = f.plot()->timeRange().size();
    // The first view spans more than nine years, so the whole mission is in view.
    ASSERT_GT(span, 9 * 365 * 86400.0);
    expectOneMarkAt("the whole mission");
    bool samplesDrawn = false, bucketsDrawn = false;
    // The mission span of about 3.19e8 s halves to 60 s or less in about 23 steps.
    for (int step = 0; span > 60; ++step) {
        // Off centre, so the sample is not always on a column's edge.
        f.show(t - span * 0.37, t + span * 0.63);
        const std::string at = "step " + std::to_string(step) + ", span " + std::to_string(span);
        // Checked straight after the range changes, before settle lets the records of the new
        // range arrive.
        expectOneMarkAt(at + " before the records");
        f.settle();
        expectOneMarkAt(at);
        samplesDrawn = samplesDrawn || f.plot()->drawsSamples(gyro);
        for (const EnvelopeColumn& column : f.plot()->columnsOf(gyro))
            bucketsDrawn = bucketsDrawn || (column.count > 0 && !column.fromRecords);
        span /= 2;
    }
    EXPECT_TRUE(samplesDrawn) << "zoomed into the pass, the samples themselves";
    EXPECT_TRUE(bucketsDrawn) << "zoomed out, the buckets";
    // The pass list of the range in view names the red pass.
    const PassList* list = test::shownPassList(*f.window);
    // At least one pass must be listed before any can be red.
    ASSERT_EQ(list->passes().size() >= 1, true);
    bool named = false;
    for (std::size_t i = 0; i < list->passes().size(); ++i)
        named = named || list->passState(i) == LimitState::Red;
    EXPECT_TRUE(named);
}

TEST(AnalysisArchive, TheReadoutNamesTheBucketUnderTheCursor) {
    ArchiveFixture f;
    const std::string limits = f.dir.write("limits.txt", "A1_GYRO.1 = -, -, 1500, 2000\n");
    ASSERT_TRUE(f.window->loadLimits(QString::fromStdString(limits)));
    const double t = mission().plantedTime;
    // The column of the full view that holds the planted sample.
    const int c = f.plot()->columnAt(t);
    ASSERT_GE(c, 0);
    const QCPRange range = f.plot()->timeRange();
    // The middle of column c in time: lower + (c + 0.5) * span / number of columns.
    f.hover(range.lower +
            (c + 0.5) * range.size() / static_cast<double>(f.plot()->columnsOf(gyro).size()));
    // Hovering must not change how the columns are laid out.
    ASSERT_EQ(f.plot()->columnAt(t), c);
    const EnvelopeColumn& column = f.plot()->columnsOf(gyro)[static_cast<std::size_t>(c)];
    // Summed over whole buckets of the overview, snapped to their edges.
    const double width = 8 * 3600;
    EXPECT_EQ(std::fmod(column.from, width), 0);
    EXPECT_EQ(std::fmod(column.to, width), 0);
    EXPECT_LE(column.from, t);
    EXPECT_GT(column.to, t);
    // Recomputes count, min, max and sum over the half-open range [from, to), the same bounds as
    // the column.
    std::uint64_t count = 0;
    double min = INFINITY, max = -INFINITY, sum = 0;
    for (const Sample& s : mission().samples) {
        if (s.time < column.from || s.time >= column.to) continue;
        ++count;
        min = std::min(min, s.value);
        max = std::max(max, s.value);
        sum += s.value;
    }
    const QString text = test::readout(*f.window)->text();
    // The max is 2000.5 because the planted sample is in this column; the mean is printed to 6
    // significant digits.
    const QString expected = QStringLiteral("n %1, min %2, max 2000.5, mean %3, out of limits ")
                                 .arg(count)
                                 .arg(min)
                                 .arg(QString::number(sum / count, 'g', 6));
    EXPECT_TRUE(text.contains(expected))
        << text.toStdString() << "\nwanted " << expected.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 of %1 (red)").arg(count))) << text.toStdString();
    // With other limits than the archive counted with, no count that would mislead.
    const std::string other = f.dir.write("other.txt", "A1_GYRO.1 = -, -, 1500, 1900\n");
    ASSERT_TRUE(f.window->loadLimits(QString::fromStdString(other)));
    f.hover(range.lower +
            (c + 0.5) * range.size() / static_cast<double>(f.plot()->columnsOf(gyro).size()));
    EXPECT_TRUE(test::readout(*f.window)->text().contains(
        "out of limits <span style='color:#c00000'><b>some, not counted (red)"))
        << test::readout(*f.window)->text().toStdString();
    // The readout taken before the limits changed must name the column's start time.
    EXPECT_TRUE(text.contains(utcText(column.from))) << text.toStdString();
}

// A sparse archive: each record hours from the next, so a line through them
// breaks at every one. Read as records (600 over most of a year, more than a
// quarter of the pixels), each sample must still be seen where it lies.
TEST(AnalysisArchive, LoneSamplesOfASparseArchiveAreDrawn) {
    // 600 samples 12 h apart span 599 * 43200 = 25876800 s, about 300 days, with values in
    // 100..139.
    TempDir dir;
    const std::string path = dir.path("sparse.sqlite");
    std::vector<Sample> samples;
    {
        std::string error;
        auto archive = Archive::open(path, Archive::Access::Write, error);
        ASSERT_TRUE(archive) << error;
        ArchiveWriter writer(*archive);
        for (int i = 0; i < 600; ++i) {
            samples.push_back({missionStart + i * 12 * 3600.0, 100.0 + (i * 13) % 40});
            addGyro(writer, static_cast<std::uint64_t>(i), samples.back().time,
                    samples.back().value);
        }
        ASSERT_TRUE(writer.commit()) << writer.error();
    }
    // 600 records are under the fixture's read limit of 2000, so they are read and drawn as
    // samples.
    ArchiveFixture f(path);
    ASSERT_EQ(f.window->source(), AnalysisWindow::Source::Archive);
    ASSERT_TRUE(f.plot()->drawsSamples(gyro));
    // An immediate refresh so that grab captures the current drawing.
    f.plot()->replot(QCustomPlot::rpImmediateRefresh);
    const QImage image = f.plot()->grab().toImage();
    QCPAxisRect* panel = f.plot()->panel(0);
    const QColor colour(31, 119, 180);  // the first field's
    int unseen = 0;
    for (const Sample& s : samples) {
        const int x = static_cast<int>(panel->axis(QCPAxis::atBottom)->coordToPixel(s.time));
        const int y = static_cast<int>(panel->axis(QCPAxis::atLeft)->coordToPixel(s.value));
        bool seen = false;
        // A 3x3 neighbourhood allows for the rounding of the pixel coordinates.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                seen = seen || image.pixelColor(x + dx, y + dy) == colour;
        unseen += seen ? 0 : 1;
    }
    EXPECT_EQ(unseen, 0) << "of " << samples.size() << " samples";
}

// The archive's pass list is grouped on a thread of its own; it must list
// exactly what the list built in place lists, and follow a change of fields,
// limits and gap the same way.
TEST(AnalysisArchive, APassListBuiltInTheBackgroundListsWhatOneBuiltInPlaceLists) {
    // 300 passes of 12 records, 7200 s apart with records 20 s apart. Two rows in three are gyro,
    // the rest mag, and the values (13p + 7r) % 101 range over 0..100.
    auto records = std::make_shared<RecordWindow>();
    const int mag = fieldOf(RecordType::A1_MAG, 1);
    for (int p = 0; p < 300; ++p) {
        for (int r = 0; r < 12; ++r) {
            const bool gyroRow = (p + r) % 3 != 0;
            const RecordType type = gyroRow ? RecordType::A1_GYRO : RecordType::A1_MAG;
            const int row = *records->store.appendRow(type);
            records->store.setColumn(type, row, 0, missionStart + p * 7200.0 + r * 20);
            records->store.setColumn(type, row, 1, (p * 13 + r * 7) % 101);
        }
    }
    // The timeline is updated from the filled store before either list is built from it.
    records->timeline.update(records->store);
    PassList inPlace(records->store, records->timeline);
    PassList background(records->store, records->timeline);
    background.buildInBackground(records);
    std::array<std::optional<FieldLimits>, fieldCount> limits{};
    limits[static_cast<std::size_t>(gyro)] =
        FieldLimits{.redLow = 2, .yellowLow = 5, .yellowHigh = 90, .redHigh = 99};
    // Waits up to 10 s for the background build, then compares every pass's state and every cell's
    // text and background.
    const auto same = [&](const std::string& when) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (background.building() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
        ASSERT_FALSE(background.building()) << when;
        ASSERT_EQ(background.topLevelItemCount(), inPlace.topLevelItemCount()) << when;
        ASSERT_EQ(background.columnCount(), inPlace.columnCount()) << when;
        ASSERT_GT(inPlace.topLevelItemCount(), 0) << when;
        for (int i = 0; i < inPlace.topLevelItemCount(); ++i) {
            EXPECT_EQ(background.passState(i), inPlace.passState(i)) << when << " pass " << i;
            for (int c = 0; c < inPlace.columnCount(); ++c) {
                EXPECT_EQ(background.topLevelItem(i)->text(c), inPlace.topLevelItem(i)->text(c))
                    << when << " pass " << i << " column " << c;
                EXPECT_EQ(background.topLevelItem(i)->background(c),
                          inPlace.topLevelItem(i)->background(c))
                    << when << " pass " << i << " column " << c;
            }
        }
    };
    for (PassList* list : {&inPlace, &background}) {
        list->setFields({gyro, mag});
        list->setLimits(limits);
        // Between passes the records are 7200 - 220 = 6980 s apart, more than the gap of 600, so
        // each pass is listed on its own.
        list->refresh(600);
    }
    same("first build");
    bool marked = false;
    for (int i = 0; i < inPlace.topLevelItemCount(); ++i)
        marked = marked || inPlace.passState(static_cast<std::size_t>(i)) == LimitState::Red;
    EXPECT_TRUE(marked) << "the fixture has red passes";
    // Only the fields change here; the comparison that follows waits for any rebuild this starts.
    for (PassList* list : {&inPlace, &background}) list->setFields({mag});
    same("one field");
    limits[static_cast<std::size_t>(mag)] =
        FieldLimits{.redLow = -1, .yellowLow = 0, .yellowHigh = 50, .redHigh = 200};
    for (PassList* list : {&inPlace, &background}) {
        list->setLimits(limits);
        // A gap of 7200 exceeds the 6980 s between passes.
        list->refresh(7200);  // every pass joined into one
    }
    same("other limits, one pass");
    EXPECT_EQ(inPlace.topLevelItemCount(), 1);
}

// Zoomed out, a column's envelope is tinted from its minimum up to its maximum
// and no further: the planted sample's column reaches 2000.5, its neighbours
// a few columns off stay below 150.
TEST(AnalysisArchive, TheEnvelopeFillsEachColumnFromItsMinimumToItsMaximum) {
    ArchiveFixture f;
    const int c = f.plot()->columnAt(mission().plantedTime);
    // Both neighbours six columns away must exist for the comparison below.
    ASSERT_GE(c, 6);
    const std::vector<EnvelopeColumn>& columns = f.plot()->columnsOf(gyro);
    ASSERT_LT(static_cast<std::size_t>(c + 6), columns.size());
    // Zoomed out over the whole mission, the gyro field is drawn as envelopes, not samples.
    ASSERT_FALSE(f.plot()->drawsSamples(gyro));
    f.plot()->replot(QCustomPlot::rpImmediateRefresh);
    const QImage image = f.plot()->grab().toImage();
    const QCPRange range = f.plot()->timeRange();
    // The time width of one column.
    const double dx = range.size() / static_cast<double>(columns.size());
    QCPAxisRect* panel = f.plot()->panel(0);
    // Samples the image at the middle of a column, at a value's row rounded to the nearest pixel.
    const auto pixel = [&](int column, double value) {
        const double x =
            panel->axis(QCPAxis::atBottom)->coordToPixel(range.lower + (column + 0.5) * dx);
        const double y = panel->axis(QCPAxis::atLeft)->coordToPixel(value);
        return image.pixelColor(static_cast<int>(x), static_cast<int>(std::lround(y)));
    };
    // The first field's colour, a quarter strength on white.
    const QColor tint((31 + 3 * 255) / 4, (119 + 3 * 255) / 4, (180 + 3 * 255) / 4);
    EXPECT_EQ(columns[static_cast<std::size_t>(c)].max, plantedValue);
    // All four values lie between the neighbours' maxima, under 150, and the planted 2000.5.
    for (const double value : {700.0, 1130.0, 1570.0, 1990.0}) {
        EXPECT_EQ(pixel(c, value), tint) << "value " << value;
        for (const int far : {c - 6, c + 6}) {
            ASSERT_LT(columns[static_cast<std::size_t>(far)].max, 150);
            EXPECT_NE(pixel(far, value), tint) << "column " << far << " value " << value;
        }
    }
    // 2060 is above the column's maximum of 2000.5, so it must not be tinted.
    EXPECT_NE(pixel(c, 2060), tint);
}

TEST(AnalysisArchive, TheCsvOfTheRangeInViewHasBucketsZoomedOutAndRecordsZoomedIn) {
    ArchiveFixture f;
    const double t = mission().plantedTime;

    const std::vector<std::string> buckets = lines(f.exportCsv("buckets.csv"));
    ASSERT_GT(buckets.size(), 100u);
    EXPECT_EQ(buckets[0], "bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits");
    std::uint64_t total = 0;
    int withPlanted = 0;
    // Splits one row on commas, keeping an empty last cell if the row ends with a comma.
    for (std::size_t i = 1; i < buckets.size(); ++i) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = buckets[i].find(',', start);
            cells.push_back(buckets[i].substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        ASSERT_EQ(cells.size(), 9u) << buckets[i];
        EXPECT_EQ(cells[0], std::to_string(i)) << "one field: one row per column";
        EXPECT_EQ(cells[3], "A1_GYRO.1");
        total += std::stoull(cells[4]);
        // Counts the rows whose max cell reads exactly 2000.5.
        withPlanted += cells[6] == "2000.5" ? 1 : 0;
    }
    // Columns that share a bucket count it twice; never fewer than in view.
    EXPECT_GE(total, mission().samples.size());
    EXPECT_GE(withPlanted, 1);

    // The planted record is record 7 of its pass, so its pass runs from t - 210 to t + 360, wholly
    // inside ±400 s. The next passes are 262800 s away, so the view holds exactly those 20
    // records.
    f.show(t - 400, t + 400);
    f.settle();
    ASSERT_TRUE(f.plot()->drawsSamples(gyro));
    const std::vector<std::string> records = lines(f.exportCsv("records.csv"));
    ASSERT_FALSE(records.empty());
    // rfind with position 0 checks that the header starts with these columns.
    EXPECT_EQ(records[0].rfind("time_unix,time_utc,", 0), 0u) << records[0];
    std::vector<std::string> expected;
    for (const Sample& s : mission().samples) {
        // Both ends are inclusive here.
        if (s.time < t - 400 || s.time > t + 400) continue;
        expected.push_back(std::string(valueText(s.time)) + ',' +
                           isoUtcText(unixToDateTime(s.time)) + ',' +
                           std::string(valueText(s.value)));
    }
    // The data rows must equal the expected ones in order, with nothing more.
    EXPECT_EQ(std::vector<std::string>(records.begin() + 1, records.end()), expected);
}

}  // namespace
}  // namespace quernavil
