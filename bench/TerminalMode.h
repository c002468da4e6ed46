#pragma once

#include <QPointer>
#include <cstddef>
#include <cstdint>

#include "app/ReceiveQueue.h"

class TForm1;
class TerminalView;

// Terminal Mode switched on in a main window for a run: received bytes go to
// the terminal on the console page instead of the console.
//
// Until the window has its own "Terminal Mode" check box, this stands in for
// it: a TerminalView in the console's place on the console page, fed by the
// port's real watcher through a receive queue of its own, read and posted as
// the window's own receive handler does (one read of the announced count on
// the watcher, handled whole on the user-interface thread, back-pressure at
// the queue's limit). The window's receive routing (dump, log, plot) is not
// part of it. Construct it before the port opens; it must outlive the
// window's port.
class TerminalMode {
  public:
    explicit TerminalMode(TForm1& form);
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    // The terminal the page shows; null once the window is gone.
    TerminalView* View() const { return view_; }

  private:
    void Read(uint16_t size);

    TForm1& form_;
    QPointer<TerminalView> view_;
    ReceiveQueue queue_;
};
