/*
 * Builds the step lists for line pulses, bootloader resets and breaks, and plays them on a TComm.
 * Play makes the steps at once until one has a hold. A single-shot timer then resumes Advance
 * after that hold. Stop and the end of the list both leave next_ at the list's size, which is what
 * Running tests.
 */
#include "app/LineSequence.h"

#include <exception>

#include "app/Application.h"
#include "app/Comm.h"

// The first step moves the line away from its current state and the second puts it back: a line
// that is on is cleared for ms, then set again.
std::vector<LineStep> PulseSteps(DWORD setFunction, DWORD clearFunction, bool isOn, int ms) {
    return isOn ? std::vector<LineStep>{{clearFunction, ms}, {setFunction, 0}}
                : std::vector<LineStep>{{setFunction, ms}, {clearFunction, 0}};
}

// With the default timings: DTR off, RTS on for 100 ms, DTR on, RTS off for 50 ms, then DTR off.
std::vector<LineStep> ResetSteps(const LineTimings& timings) {
    return {
        {CLRDTR, 0}, {SETRTS, timings.ResetMs}, {SETDTR, 0}, {CLRRTS, timings.BootMs}, {CLRDTR, 0}};
}

std::vector<LineStep> BreakSteps(int ms) {
    return {{SETBREAK, ms}, {CLRBREAK, 0}};
}

LineSequence::LineSequence(TComm* comm, QObject* parent) : QObject(parent), comm_(comm) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    // This runs from the event loop, so exceptions stop here. Stop comes before HandleException so
    // that the sequence is already over when the error is shown.
    connect(&timer_, &QTimer::timeout, this, [this] {
        try {
            Advance();
        } catch (...) {
            Stop();
            Application::HandleException(std::current_exception());
        }
    });
}

void LineSequence::Play(std::vector<LineStep> steps) {
    if (Running()) {
        throw ECommError("The line is still busy with the last command; try again when it ends");
    }
    steps_ = std::move(steps);
    next_ = 0;
    try {
        Advance();
    } catch (...) {
        // A failed first step leaves nothing running, so the next Play is accepted.
        Stop();
        throw;
    }
}

void LineSequence::Stop() {
    timer_.stop();
    next_ = steps_.size();
}

void LineSequence::Advance() {
    while (Running()) {
        if (!comm_->IsOpen()) {
            Stop();
            return;
        }
        // next_ moves before SetLine, so a step that throws is not tried again by a later Advance.
        const LineStep step = steps_[next_++];
        comm_->SetLine(step.Function);
        if (OnStep) {
            OnStep();
        }
        // Zero holds run on in this loop. After the last step Running is false, so its hold is
        // never waited for. A Stop called from OnStep ends the loop the same way.
        if (step.HoldMs > 0 && Running()) {
            timer_.start(step.HoldMs);
            return;
        }
    }
}
