// The windows' controls as tests and benchmarks reach them: by the object names
// the windows give them, as a user's script would, not through accessors.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QString>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "about_box.h"
#include "analysis_plot.h"
#include "analysis_window.h"
#include "field_grid.h"
#include "frames_window.h"
#include "live_controller.h"
#include "log_view.h"
#include "main_window.h"
#include "pass_list.h"
#include "trend_chart.h"
#include "window_refresh.h"

namespace quernavil::test {

// The first object below `parent` of type T named `name`, or nothing.
template <typename T>
T* findNamed(const QObject& parent, const QString& name) {
    for (QObject* child : parent.findChildren<QObject*>(name)) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
    }
    return nullptr;
}

// A control the window always has: a test that lost it stops here with its name,
// not later at a null pointer. The client area is searched first, as the Info
// box reuses some of its names.
template <typename T>
T* control(const MainWindow& window, const QString& name) {
    T* found =
        window.centralWidget() != nullptr ? findNamed<T>(*window.centralWidget(), name) : nullptr;
    if (found == nullptr) found = findNamed<T>(window, name);
    if (found == nullptr) {
        std::fprintf(stderr, "the main window has no control named %s\n", qPrintable(name));
        std::abort();
    }
    return found;
}

// The window's staged refresh, to switch it to the eager path or to fill the log.
inline WindowRefresh& refresh(const MainWindow& w) {
    return *control<WindowRefresh>(w, "windowRefresh");
}

inline QWidget* clientArea(const MainWindow& w) {
    return control<QWidget>(w, "clientArea");
}
inline QCheckBox* tcpClientCheck(const MainWindow& w) {
    return control<QCheckBox>(w, "Check5");
}
inline QFrame* stateLamp(const MainWindow& w) {
    return control<QFrame>(w, "Shape10");
}
inline QLabel* connectionLabel(const MainWindow& w) {
    return control<QLabel>(w, "Label2");
}
inline QLabel* addressLabel(const MainWindow& w) {
    return control<QLabel>(w, "Label5");
}
inline QTabWidget* tabs(const MainWindow& w) {
    return control<QTabWidget>(w, "SSTab1");
}
inline LogView* outputLog(const MainWindow& w) {
    return control<LogView>(w, "Text5");
}
inline QGroupBox* chartFrame(const MainWindow& w) {
    return control<QGroupBox>(w, "Frame1");
}
inline TrendChart* chart(const MainWindow& w) {
    return control<TrendChart>(w, "MSChart1");
}
inline QCheckBox* barsCheck(const MainWindow& w) {
    return control<QCheckBox>(w, "Check1");
}
inline QPushButton* snapshotButton(const MainWindow& w) {
    return control<QPushButton>(w, "Command1");
}
inline QLineEdit* statusLine(const MainWindow& w) {
    return control<QLineEdit>(w, "Text4");
}
inline QLabel* recordCounter(const MainWindow& w) {
    return control<QLabel>(w, "Text2");
}
inline QScrollBar* scrollBar(const MainWindow& w) {
    return control<QScrollBar>(w, "HScroll1");
}
inline QTimer* timer(const MainWindow& w) {
    return control<QTimer>(w, "Timer1");
}
inline QAction* writeTlmAction(const MainWindow& w) {
    return control<QAction>(w, "WriteTLMFile");
}
inline QAction* writeCsvAction(const MainWindow& w) {
    return control<QAction>(w, "WriteCSVFile");
}

// The TCP client, its state display and the live log.
inline LiveController& live(const MainWindow& w) {
    return *control<LiveController>(w, "LiveController");
}

// The field grid's three arrays.
inline QRadioButton* selector(const MainWindow& w, int field) {
    return control<QRadioButton>(w, QStringLiteral("Option1_%1").arg(field));
}
inline ValueBox* valueBox(const MainWindow& w, int field) {
    return control<ValueBox>(w, QStringLiteral("Text1_%1").arg(field));
}
inline QLabel* unitLabel(const MainWindow& w, int field) {
    return control<QLabel>(w, QStringLiteral("Label1_%1").arg(field));
}

// The windows the main window opens; nothing while they are not open.
inline AboutBox* aboutBox(const MainWindow& w) {
    return findNamed<AboutBox>(w, "Info");
}
inline AnalysisWindow* analysisWindow(const MainWindow& w) {
    return findNamed<AnalysisWindow>(w, "AnalysisWindow");
}
inline FramesWindow* framesWindow(const MainWindow& w) {
    return findNamed<FramesWindow>(w, "FramesWindow");
}

// The analysis window's controls; one it always has stops the test with its
// name when it is lost.
template <typename T>
T* control(const AnalysisWindow& window, const QString& name) {
    T* found = findNamed<T>(window, name);
    if (found == nullptr) {
        std::fprintf(stderr, "the analysis window has no control named %s\n", qPrintable(name));
        std::abort();
    }
    return found;
}

inline AnalysisPlot* plot(const AnalysisWindow& w) {
    return control<AnalysisPlot>(w, "AnalysisPlot");
}
inline PassList* passList(const AnalysisWindow& w) {
    return control<PassList>(w, "PassList");
}
inline QTreeWidget* fieldTree(const AnalysisWindow& w) {
    return control<QTreeWidget>(w, "FieldTree");
}
inline QLabel* freshnessLabel(const AnalysisWindow& w) {
    return control<QLabel>(w, "Freshness");
}
inline QLabel* readout(const AnalysisWindow& w) {
    return control<QLabel>(w, "Readout");
}
inline QDoubleSpinBox* passGapBox(const AnalysisWindow& w) {
    return control<QDoubleSpinBox>(w, "PassGap");
}
inline QComboBox* rangePicker(const AnalysisWindow& w) {
    return control<QComboBox>(w, "RangePicker");
}
inline QSpinBox* followMinutesBox(const AnalysisWindow& w) {
    return control<QSpinBox>(w, "FollowMinutes");
}
inline QLineEdit* rangeFromEdit(const AnalysisWindow& w) {
    return control<QLineEdit>(w, "RangeFrom");
}
inline QLineEdit* rangeToEdit(const AnalysisWindow& w) {
    return control<QLineEdit>(w, "RangeTo");
}
inline QLabel* limitsLabel(const AnalysisWindow& w) {
    return control<QLabel>(w, "LimitsFile");
}
inline QComboBox* sourcePicker(const AnalysisWindow& w) {
    return control<QComboBox>(w, "SourcePicker");
}
inline QLabel* archiveStatus(const AnalysisWindow& w) {
    return control<QLabel>(w, "ArchiveStatus");
}
inline QTreeWidget* alarmList(const AnalysisWindow& w) {
    return control<QTreeWidget>(w, "AlarmList");
}
inline QPushButton* acknowledgeButton(const AnalysisWindow& w) {
    return control<QPushButton>(w, "AcknowledgeAlarm");
}
// The pass list shown: the session's ("PassList") or that of the archive's
// records in view ("ArchivePassList").
inline PassList* shownPassList(const AnalysisWindow& w) {
    PassList* archive = findNamed<PassList>(w, "ArchivePassList");
    if (archive != nullptr && !archive->isHidden()) return archive;
    return passList(w);
}

}  // namespace quernavil::test
