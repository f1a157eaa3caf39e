// The main window's controls as tests and benchmarks reach them: by the object
// names the window gives them, as a user's script would, not through accessors.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QString>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "about_box.h"
#include "analysis_window.h"
#include "field_grid.h"
#include "frames_window.h"
#include "live_controller.h"
#include "log_view.h"
#include "main_window.h"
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

}  // namespace quernavil::test
