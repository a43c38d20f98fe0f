// The busy cursor: shown over the windows while one event handler does long work (a load,
// a save, a batch), taken back when the handler ends or asks the person anything.
#pragma once

// Marks the run of one event handler. The outermost one starts the clock and, when it ends,
// takes back a busy cursor shown during it.
class BusyScope {
  public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Work known to be long (a text of many megabytes): the busy cursor at once. Outside any
// handler nothing happens, since nothing would take the cursor back.
void ShowBusyNow();
// A point that long work passes again and again: the busy cursor once the handler has run
// about a third of a second.
void ShowBusyIfLong();
// Takes the busy cursor back and restarts the clock: the time the person spends answering
// is not work.
void EndBusy();
