// Long work inside one event handler (a load, a save, a batch): the busy cursor, shown over the
// windows while it lasts and taken back when the handler ends or asks the person anything; and
// the windows kept whole and alive while work that takes no input runs on without returning
// to the message loop.
#pragma once

// Marks the run of one event handler. The outermost one starts the clock and, when it ends,
// takes back a busy cursor shown during it and carries out a close request kept during it.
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

// A point that long work taking no input passes again and again (a letter batch at each
// letter). At most every ~50 ms it lets the window system in: the windows are repainted and
// the window manager's pings answered, so the desktop never takes the program for hung. No
// user input is handled meanwhile; keys, clicks and the wheel are dropped, not saved for
// later, since they would act after the work on whatever stands there then (a report box, a
// button). A request to close a window is kept until the outermost handler has ended. With
// `finished` (the work is done) it lets the window system in at once, so what arrived during
// the work is still dealt with by these rules. Outside any handler nothing happens.
void LetWindowSystemIn(bool finished = false);
