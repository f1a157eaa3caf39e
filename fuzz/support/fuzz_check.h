// Property checks for the fuzz targets: a broken property prints what broke and
// aborts, which libFuzzer reports as a finding together with the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "decoder_output.h"

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

namespace quernavil::fuzz {

// Records what the decoder told the window, in order, as one text per call
// ("L:" log line, "A:" address label, "S:" selected field), so two runs can be
// compared as a whole.
class TraceOutput : public DecoderOutput {
  public:
    void appendLogLine(std::string_view line) override {
        trace.push_back("L:" + std::string(line));
    }
    void setAddressLabel(std::string_view label) override {
        trace.push_back("A:" + std::string(label));
    }
    void selectField(int field) override { trace.push_back("S:" + std::to_string(field)); }

    std::vector<std::string> trace;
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
