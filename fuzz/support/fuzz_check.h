// Property checks for the fuzz targets: a broken property prints what broke and
// aborts, which libFuzzer reports as a finding together with the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry_view.h"

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

namespace quernavil::fuzz {

// Records what the program told its view, in order, as one text per call ("L:"
// log line, "A:" address label, "S:" selected field, "C:" counter, "T:" status
// line, "M:" scroll maximum, "R:" record shown, "B:" message box), so two runs
// can be compared as a whole.
class TraceOutput : public TelemetryView {
  public:
    void appendLogLine(std::string_view line) override { add("L:", line); }
    void setAddressLabel(std::string_view label) override { add("A:", label); }
    void selectField(int field) override { add("S:", std::to_string(field)); }
    void resetFields() override {}
    void showRecord(int record) override { add("R:", std::to_string(record)); }
    void setRecordCounter(std::string_view text) override {
        counter = std::string(text);
        add("C:", text);
    }
    void setStatusLine(std::string_view text) override { add("T:", text); }
    void processEvents() override { ++events; }
    void setScrollMaximum(int maximum) override { add("M:", std::to_string(maximum)); }
    void showMessageBox(std::string_view text) override { add("B:", text); }

    std::vector<std::string> trace;
    std::string counter;
    int events = 0;

  private:
    void add(std::string_view kind, std::string_view text) {
        trace.push_back(std::string(kind) + std::string(text));
    }
};

// The KISS escaping that the live logger's peers apply; the inverse of unescapeKiss.
inline std::string escapeKiss(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == static_cast<char>(0xC0)) {
            out += "\xDB\xDC";
        } else if (c == static_cast<char>(0xDB)) {
            out += "\xDB\xDD";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace quernavil::fuzz
