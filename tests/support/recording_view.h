// The tests' one TelemetryView: records every call in order, keeps a scroll bar that behaves like
// the real one and a message box that stays open until the test says the user answered it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "telemetry_view.h"

namespace quernavil::test {

class RecordingView : public TelemetryView {
  public:
    struct Call {
        enum Kind {
            Reset,
            Status,
            Counter,
            Log,
            Events,
            Busy,    // "1" or "0"
            Choose,  // a file dialog (menu_commands.h)
            Label,
            Select,   // field
            Maximum,  // field holds the maximum
            Show,     // field holds the record
            Box,
        } kind;
        std::string text;
        int field = -1;
        bool operator==(const Call&) const = default;
    };

    void appendLogLine(std::string_view line) override { record(Call::Log, line); }
    void selectField(int field) override { calls.push_back({Call::Select, {}, field}); }
    void resetFields() override { record(Call::Reset, {}); }
    void showRecord(int record) override { calls.push_back({Call::Show, {}, record}); }
    void setAddressLabel(std::string_view label) override {
        addressLabel = label;
        record(Call::Label, label);
    }
    void setStatusLine(std::string_view text) override {
        status = text;
        record(Call::Status, text);
    }
    void setRecordCounter(std::string_view text) override {
        counter = text;
        record(Call::Counter, text);
    }
    void processEvents() override {
        record(Call::Events, {});
        if (onEvents) onEvents();
    }
    void setBusy(bool busy) override { record(Call::Busy, busy ? "1" : "0"); }
    void setScrollMaximum(int maximum) override {
        scrollMaximum = maximum;
        calls.push_back({Call::Maximum, {}, maximum});
        if (scroll > maximum) {
            scroll = std::max(maximum, 1);
            showRecord(scroll);  // the scroll bar's change handling
        }
    }
    void showMessageBox(std::string_view text) override {
        boxes.emplace_back(text);
        boxOpen = true;
        record(Call::Box, text);
    }
    bool messageBoxOpen() const override { return boxOpen; }
    void liveLogWritableAgain(std::int64_t unlogged) override { recovered.push_back(unlogged); }

    // The texts of the calls of one kind, in order.
    std::vector<std::string> texts(Call::Kind kind) const {
        std::vector<std::string> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c.text);
        return out;
    }
    std::vector<std::string> logLines() const { return texts(Call::Log); }
    // The calls of the given kinds, in order.
    std::vector<Call> callsOf(std::initializer_list<Call::Kind> kinds) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) out.push_back(c);
        return out;
    }
    // What the live receiver did to the record view, as "select 1", "counter #5 / 1",
    // "maximum 1" and "show 1".
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            if (c.kind == Call::Select) out.push_back("select " + std::to_string(c.field));
            if (c.kind == Call::Counter) out.push_back("counter " + c.text);
            if (c.kind == Call::Maximum) out.push_back("maximum " + std::to_string(c.field));
            if (c.kind == Call::Show) out.push_back("show " + std::to_string(c.field));
        }
        return out;
    }

    std::vector<Call> calls;
    std::function<void()> onEvents;  // runs at every processEvents, to look in mid-import
    // What the controls show now.
    std::string counter;
    std::string status;
    std::string addressLabel;
    int scroll = 1;  // the record scroll bar's position; a test tells the session too
    int scrollMaximum = 32767;
    std::vector<std::string> boxes;
    bool boxOpen = false;
    std::vector<std::int64_t> recovered;  // the frames each ended outage of the live log cost

  private:
    void record(Call::Kind kind, std::string_view text) {
        calls.push_back({kind, std::string(text)});
    }
};

}  // namespace quernavil::test
