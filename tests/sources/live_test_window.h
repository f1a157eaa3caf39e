// A window for the live receiver's tests: records every call of the decoder and
// the receiver in order, and keeps a scroll bar that behaves like the real one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app_state.h"
#include "decoder_output.h"
#include "live_window.h"

namespace quernavil::test {

class LiveTestWindow : public DecoderOutput, public LiveWindow {
  public:
    explicit LiveTestWindow(AppState& state) : state_(state) {}

    void appendLogLine(std::string_view line) override {
        ++logLines;
        (void)line;
    }
    void setAddressLabel(std::string_view label) override { addressLabel = label; }
    void selectField(int field) override {
        state_.selectedField = field;
        calls.push_back("select " + std::to_string(field));
    }

    int scrollValue() const override { return scroll; }
    void setScrollMaximum(int maximum) override {
        scrollMaximum = maximum;
        calls.push_back("maximum " + std::to_string(maximum));
        if (scroll > maximum) {
            scroll = std::max(maximum, 1);
            calls.push_back("show " + std::to_string(scroll));  // the scroll bar's change handling
        }
    }
    void setRecordCounter(std::string_view text) override {
        counter = text;
        calls.push_back("counter " + counter);
    }
    void setStatusLine(std::string_view text) override { status = text; }
    void showRecord(int record) override { calls.push_back("show " + std::to_string(record)); }
    void showMessageBox(std::string_view text) override {
        boxes.emplace_back(text);
        boxOpen = true;
    }
    bool messageBoxOpen() const override { return boxOpen; }
    void liveLogWritableAgain(std::int64_t unlogged) override { recovered.push_back(unlogged); }

    std::vector<std::string> calls;
    std::vector<std::string> boxes;
    std::vector<std::int64_t> recovered;  // the frames each ended outage cost
    std::string counter;
    std::string status;
    std::string addressLabel;
    int logLines = 0;
    int scroll = 1;
    int scrollMaximum = 32767;
    bool boxOpen = false;

  private:
    AppState& state_;
};

}  // namespace quernavil::test
