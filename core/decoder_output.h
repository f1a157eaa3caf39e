// What the decoder needs of the window. The window implements it; tests use a
// recording fake and the headless commands a plain one.
#pragma once

#include <string_view>

namespace quernavil {

class DecoderOutput {
  public:
    virtual ~DecoderOutput() = default;
    // One output-log line, ending in CR LF.
    virtual void appendLogLine(std::string_view line) = 0;
    // "SOURCE -> DEST" from the frame's call signs.
    virtual void setAddressLabel(std::string_view label) = 0;
    // As a click on the field's selector: highlight, chart, record view.
    virtual void selectField(int field) = 0;
};

}  // namespace quernavil
