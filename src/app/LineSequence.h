#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

#include "serial/CommApi.h"

class TComm;

// How long the timed line commands hold the line, in milliseconds.
struct LineTimings {
    int PulseMs = 100;  // "Pulse DTR" and "Pulse RTS"
    int BreakMs = 250;  // "Send Break"
    int ResetMs = 100;  // reset into the bootloader: RTS on, DTR off (the board held in reset)
    int BootMs = 50;    // then DTR on, RTS off (the board starts with its boot pin held)
};

// One line change (a TComm::SetLine function) and how long the line is held
// before the next (a last step's hold is not waited for).
struct LineStep {
    DWORD Function;
    int HoldMs;
};

// The line flipped for ms and put back as it was.
std::vector<LineStep> PulseSteps(DWORD setFunction, DWORD clearFunction, bool isOn, int ms);
// The reset into the bootloader of ESP32 and Arduino-style boards (DTR and
// RTS wired to the boot pin and the reset): RTS on with DTR off, then DTR on
// with RTS off, then both off.
std::vector<LineStep> ResetSteps(const LineTimings& timings);
// The line held in the break state for ms.
std::vector<LineStep> BreakSteps(int ms);

// Plays line steps on the port, one after the other, waiting between them on
// the user-interface thread's event loop (a timer), so the window keeps
// working while a line is held. One sequence at a time.
class LineSequence : public QObject {
  public:
    explicit LineSequence(TComm* comm, QObject* parent = nullptr);

    bool Running() const { return next_ < steps_.size(); }
    // Makes the first step at once, the others after the holds. ECommError,
    // with nothing done, while a sequence runs; the first step's ECommError
    // passes on (nothing more is done). A later step that fails ends the
    // sequence and is shown by Application::HandleException; a port that is
    // closed meanwhile ends it quietly.
    void Play(std::vector<LineStep> steps);
    // Ends the sequence where it is (the line stays as the last step left it).
    void Stop();
    // Called after each step that worked.
    std::function<void()> OnStep;

  private:
    void Advance();

    TComm* comm_;
    QTimer timer_;
    std::vector<LineStep> steps_;
    size_t next_ = 0;
};
