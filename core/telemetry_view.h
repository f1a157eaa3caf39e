// The one interface through which the program shows what it does: the decoder,
// the file imports and the live receiver all report here. The main window
// implements it on its controls, the headless commands share HeadlessView, and
// the tests use one recording fake. The program tells a view what to show; all
// it asks back is whether the view's message box is still open. Operations a
// front-end without a window can ignore have empty default bodies, so an
// implementation overrides only what it shows.
#pragma once

#include <cstdint>
#include <string_view>

namespace quernavil {

class TelemetryView {
  public:
    virtual ~TelemetryView() = default;

    // --- What every front-end shows ------------------------------------------
    // One output-log line, ending in CR LF.
    virtual void appendLogLine(std::string_view line) = 0;
    // As a click on the field's selector: highlight, chart, record view. The
    // session has already made `field` the selected one.
    virtual void selectField(int field) = 0;
    // Captions and units from the catalogue again, and the 47 value boxes emptied.
    virtual void resetFields() = 0;
    // Fills the value boxes from record `record` of every series.
    virtual void showRecord(int record) = 0;

    // --- What a front-end without a window may ignore -------------------------
    // "SOURCE -> DEST" from the frame's call signs.
    virtual void setAddressLabel(std::string_view) {}
    virtual void setStatusLine(std::string_view) {}
    virtual void setRecordCounter(std::string_view) {}
    // Let pending window events run once (repaint, input, live frames).
    virtual void processEvents() {}
    virtual void setBusy(bool) {}
    // The newest record the record view can go to. Lowering it below where the
    // view stands moves the view down, with its change handling, as any other
    // move; a window then tells the session where its view stands.
    virtual void setScrollMaximum(int) {}

    // A message for the user that must not block: frames keep arriving while it
    // waits. The window shows it through its dialog seam, the headless commands
    // on standard error.
    virtual void showMessageBox(std::string_view) {}
    virtual bool messageBoxOpen() const { return false; }
    // The live log takes frames again after an outage in which `unlogged` frames
    // could not be logged; told once per outage.
    virtual void liveLogWritableAgain(std::int64_t /*unlogged*/) {}
};

}  // namespace quernavil
