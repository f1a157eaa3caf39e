// What the live receiver needs of the window, beyond what the decoder needs.
// The main window implements it; tests and the headless live command bring their own.
#pragma once

#include <cstdint>
#include <string_view>

namespace quernavil {

class LiveWindow {
  public:
    virtual ~LiveWindow() = default;

    // The record scroll bar: its position, and its maximum. Lowering the maximum
    // below the position moves the position down and runs the record view's
    // change handling, as for any other move.
    virtual int scrollValue() const = 0;
    virtual void setScrollMaximum(int maximum) = 0;

    virtual void setRecordCounter(std::string_view text) = 0;
    virtual void setStatusLine(std::string_view text) = 0;
    // Fills the value boxes from record `record` of every series.
    virtual void showRecord(int record) = 0;
    // As a click on the field's selector.
    virtual void selectField(int field) = 0;

    // A message box with an OK button. It must not block: frames keep arriving
    // while the user has not answered it.
    virtual void showMessageBox(std::string_view text) = 0;
    virtual bool messageBoxOpen() const = 0;

    // The live log takes frames again after an outage in which `unlogged` frames
    // could not be logged; told once per outage. Optional.
    virtual void liveLogWritableAgain(std::int64_t unlogged) { (void)unlogged; }
};

}  // namespace quernavil
