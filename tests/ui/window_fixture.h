// A main window in a directory of its own, with scripted dialogs, so no test
// ever waits for a user.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import_fixtures.h"
#include "main_window.h"
#include "scripted_dialogs.h"
#include "window_controls.h"

namespace quernavil::test {

// The telemetry text of a complete line of `type` ("EM,MN") at `time`, values 1000 + n.
inline std::string recordText(std::string_view type, long long time, int n = 0) {
    const int columns = type == "A1,POSITION"                ? 2
                        : type == "EM,MN" || type == "ER,MN" ? 7
                        : type == "V1,RL" || type == "U2,RL" ? 5
                                                             : 3;
    std::string text(type);
    text += ',';
    text += std::to_string(time);
    for (int c = 1; c <= columns; ++c) {
        text += ',';
        text += std::to_string(1000 * c + n);
    }
    return text;
}

// 2020-09-12 00:00:00 UTC
inline constexpr long long midnight = 1599868800;

class WindowFixture {
  public:
    explicit WindowFixture(std::optional<std::string> confIni = std::nullopt) {
        if (confIni) dir.write("conf.ini", *confIni);
        window = std::make_unique<MainWindow>(QString::fromStdString(dir.path("")), &dialogs);
        window->setUiSettings(UiSettings(QString::fromStdString(dir.path("quernavil.ini"))));
    }

    // Decodes one telemetry text as a frame source would.
    void decode(const std::string& text) {
        window->session().decoderForTests().decodeRecord(text, ax25Frame(text));
    }
    // `count` lines of `type`, one minute apart from `start`, values numbered from 1.
    void decodeMany(std::string_view type, int count, long long start = midnight + 3600) {
        auto batch = window->refreshBatch();
        for (int i = 1; i <= count; ++i) decode(recordText(type, start + 60LL * (i - 1), i));
    }

    template <typename T>
    T* control(const QString& name) const {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QLineEdit* box(int field) const {
        return control<QLineEdit>(QStringLiteral("Text1_%1").arg(field));
    }

    static QColor boxColour(const QLineEdit* box) { return box->palette().color(QPalette::Base); }

    TempDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;
    std::optional<QStringList>& nextFiles = dialogs.nextFiles;  // nothing = cancel
    std::vector<QString>& filters = dialogs.filters;
    std::vector<QString>& messages = dialogs.messages;
};

}  // namespace quernavil::test
