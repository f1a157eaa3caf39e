// An ImportWindow that records every call in order and answers the file dialog
// with preset paths, for tests of the imports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import_window.h"

namespace quernavil::test {

class FakeImportWindow : public ImportWindow {
  public:
    struct Call {
        enum Kind { Reset, Status, Counter, Log, Events, Busy, Choose } kind;
        std::string text;  // status, counter and log text; "1"/"0" for busy
        bool operator==(const Call&) const = default;
    };

    void resetFields() override { calls.push_back({Call::Reset, {}}); }
    void setStatusLine(std::string_view text) override {
        calls.push_back({Call::Status, std::string(text)});
    }
    void setRecordCounter(std::string_view text) override {
        calls.push_back({Call::Counter, std::string(text)});
    }
    void appendLogLine(std::string_view line) override {
        calls.push_back({Call::Log, std::string(line)});
    }
    void processEvents() override {
        calls.push_back({Call::Events, {}});
        if (onEvents) onEvents();
    }
    void setBusy(bool busy) override { calls.push_back({Call::Busy, busy ? "1" : "0"}); }
    std::optional<std::vector<std::string>> chooseFiles(
        const std::vector<FileFilter>& filters) override {
        calls.push_back({Call::Choose, {}});
        lastFilters = filters;
        return answer;
    }

    // The calls of one kind, in order.
    std::vector<std::string> texts(Call::Kind kind) const {
        std::vector<std::string> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c.text);
        return out;
    }

    std::vector<Call> calls;
    std::optional<std::vector<std::string>> answer;  // what the dialog returns; nothing = cancel
    std::vector<FileFilter> lastFilters;
    std::function<void()> onEvents;  // runs at every processEvents, to look in mid-import
};

}  // namespace quernavil::test
