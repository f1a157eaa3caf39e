// The tests' Dialogs: answers the file dialog with preset paths and records every
// message and notice instead of showing it, so no test ever waits for a user.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "dialogs.h"

namespace quernavil::test {

class ScriptedDialogs : public Dialogs {
  public:
    struct Box {
        Icon icon;
        QString title;
        QString text;
    };

    std::optional<QStringList> chooseFiles(const QString& filter) override {
        filters.push_back(filter);
        return nextFiles;
    }
    std::optional<QString> choosePath(PathUse use, const QString& title, const QString&) override {
        pathsAsked.push_back({use, title});
        return nextPath;
    }
    std::optional<QString> chooseSavePath(const QString& title, const QString&,
                                          const QString& suggested,
                                          const QString& suffix) override {
        pathsAsked.push_back({PathUse::Save, title});
        suggestedPaths.push_back(suggested);
        suffixes.push_back(suffix);
        return nextPath;
    }
    void message(Icon icon, const QString& title, const QString& text) override {
        boxes.push_back({icon, title, text});
        messages.push_back(text);
    }
    void showNotice(const QString& title, const QString& text) override {
        notices.push_back({Icon::Warning, title, text});
        noticeIsOpen = true;
    }
    bool noticeOpen() const override { return noticeIsOpen; }
    std::optional<QString> askText(const QString& title, const QString& label) override {
        textsAsked.push_back(title + QStringLiteral(": ") + label);
        return nextText;
    }

    std::optional<QStringList> nextFiles;  // what the file dialog answers; nothing = cancel
    std::vector<QString> filters;          // the filter of every file dialog, in order
    std::optional<QString> nextPath;       // what the one-file dialog answers; nothing = cancel
    std::vector<std::pair<PathUse, QString>> pathsAsked;  // its use and title, in order
    std::vector<QString> suggestedPaths;                  // what each save dialog offered, in order
    std::vector<QString> suffixes;  // the extension each save dialog would add
    std::vector<Box> boxes;         // the modal boxes, in order
    std::vector<QString> messages;  // their texts
    std::vector<Box> notices;
    bool noticeIsOpen = false;        // until the test says the user answered
    std::optional<QString> nextText;  // what a text question answers; nothing = cancel
    std::vector<QString> textsAsked;  // "title: label" of each, in order
};

}  // namespace quernavil::test
