// A DecoderOutput that records every call in order, for tests.
#pragma once

#include <string>
#include <vector>

#include "decoder_output.h"

namespace quernavil::test {

class RecordingOutput : public DecoderOutput {
  public:
    // One entry per call: Select keeps its argument in field with empty text, Log and Label keep
    // their text with field left at -1, so the defaulted equality compares all three members.
    struct Call {
        enum Kind { Log, Label, Select } kind;
        std::string text;
        int field = -1;
        bool operator==(const Call&) const = default;
    };

    void appendLogLine(std::string_view line) override {
        calls.push_back({Call::Log, std::string(line)});
    }
    void setAddressLabel(std::string_view label) override {
        calls.push_back({Call::Label, std::string(label)});
    }
    void selectField(int field) override { calls.push_back({Call::Select, {}, field}); }

    // The texts of the Log entries only, in call order; Label and Select entries are skipped.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        for (const auto& c : calls)
            if (c.kind == Call::Log) lines.push_back(c.text);
        return lines;
    }

    std::vector<Call> calls;
};

}  // namespace quernavil::test
