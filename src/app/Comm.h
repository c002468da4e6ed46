#pragma once

#include <QObject>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/ModemLineWatch.h"
#include "base/Exception.h"
#include "serial/CommApi.h"

// The serial port component: one port, its line settings, opening, closing,
// sending, and a watcher thread that reports what arrives.

enum TCommParityBits : uint8_t { cpbNone, cpbOdd, cpbEven, cpbMark, cpbSpace };
enum TCommByteSize : uint8_t { cbs4, cbs5, cbs6, cbs7, cbs8 };
enum TCommStopBits : uint8_t { csb1, csb15, csb2 };
enum TCommFlowControl : uint8_t { cfcDtrDsr, cfcRtsCts, cfcXonXoff };
using TCommFlowControls = std::bitset<3>;  // bit n = member of ordinal n
enum TCommEvents : uint8_t {
    evRxchar,
    evRxflag,
    evTxempty,
    evCts,
    svDsr,
    evRlsd,
    evBreak,
    evErr,
    evRing,
    evPerr,
    evCtss,
    evDsrs,
    evRlsds,
    evRingte
};
// Bit n is the comm event bit 1 << n; passed to the device unchanged.
using TCommEventMask = std::bitset<16>;

using TCommNotifyEvent = std::function<void(QObject* Sender, TCommEventMask EventMask)>;
using TCommNotifyRxTxEvent = std::function<void(QObject* Sender, uint16_t Size)>;

class ECommError : public Exception {
  public:
    using Exception::Exception;
};

// "Open ErrorCode = %d", the code shown as a signed 32-bit number; a reason
// the device layer gives follows on the next lines.
class ECommOpenError : public ECommError {
  public:
    explicit ECommOpenError(uint32_t code, const std::string& reason = {});
    uint32_t ErrorCode;
};

// "I/O ErrorCode = %d", the code shown as a signed 32-bit number.
class ECommReadWriteError : public ECommError {
  public:
    explicit ECommReadWriteError(uint32_t code);
    uint32_t ErrorCode;
};

// A write the device did not take in full within the write time limit (the
// line held by flow control), or that ended early: says how many of the bytes
// were sent and why the rest were not.
class ECommWriteIncomplete : public ECommError {
  public:
    ECommWriteIncomplete(uint32_t sent, uint32_t count, const char* reason);
    uint32_t Sent;
    uint32_t Count;
};

class TComm;

// The watcher of an open port: waits for comm events and dispatches exactly
// one notification per wake-up, on its own thread, until the component's
// FConnected is false. Exceptions from a notification (and its handler) go to
// Application::HandleException and the watcher carries on. Destroying it
// joins the thread, so the component must first make the loop end (ClosePort
// clears FConnected and changes the event mask).
class TCommWatch {
  public:
    TCommWatch(TComm* Comm, HANDLE Handle);
    ~TCommWatch();
    TCommWatch(const TCommWatch&) = delete;
    TCommWatch& operator=(const TCommWatch&) = delete;

  private:
    void Execute();

    HANDLE FCommHandle;
    TComm* FComm;
    std::thread FThread;
};

// Failures are exceptions: ECommOpenError when the device cannot be opened,
// ECommError / ECommReadWriteError for sends and reads, ERangeError for values
// that do not fit. Every operation but ReadData runs on the user-interface
// thread; the notifications, their events and the ReadData calls made by the
// handlers run on the watcher thread. Assign the events before OpenPort. A
// handler must never wait for the user-interface thread, except in short
// slices that end once Connected() is false: ClosePort, running there, clears
// it and then waits for the watcher to leave its loop. A device that vanishes
// while open fires OnDeviceLost once, or, without that handler, is reported
// once through Application::HandleException (ECommReadWriteError 1167, "The
// device was disconnected." on its second line); the port stays open until
// ClosePort.
class TComm : public QObject {
  public:
    // api nullptr: the real serial ports, local and networked (CommRouter).
    explicit TComm(QObject* Owner = nullptr, std::shared_ptr<CommApi> api = nullptr);
    ~TComm() override;  // closes an open port first

    uint8_t Port() const { return FPort; }
    void SetPort(uint8_t Value) { FPort = Value; }
    uint32_t BaudRate() const { return FBaudRate; }
    void SetBaudRate(uint32_t Value) { FBaudRate = Value; }
    uint32_t BaudRateUserDefined() const { return FBaudRateUserDefined; }
    void SetBaudRateUserDefined(uint32_t Value) { FBaudRateUserDefined = Value; }
    TCommParityBits ParityBits() const { return FParityBits; }
    void SetParityBits(TCommParityBits Value);
    TCommByteSize byteSize() const { return FByteSize; }
    void SetbyteSize(TCommByteSize Value);
    TCommStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TCommStopBits Value);
    TCommFlowControls FlowControls() const { return FFlowControls; }
    void SetFlowControls(TCommFlowControls Value);
    uint16_t InQueueSize() const { return FInQueueSize; }
    void SetInQueueSize(uint16_t Value) { FInQueueSize = Value; }
    uint16_t OutQueueSize() const { return FOutQueueSize; }
    void SetOutQueueSize(uint16_t Value) { FOutQueueSize = Value; }
    int32_t ReceiveNotifySize() const { return FReceiveNotifySize; }
    void SetReceiveNotifySize(int32_t Value);
    int32_t SendNotifySize() const { return FSendNotifySize; }
    void SetSendNotifySize(int32_t Value);
    TCommEventMask EventMask() const { return FEventMask; }
    void SetEventMask(TCommEventMask Value);

    TCommNotifyEvent OnCommEvent;
    TCommNotifyRxTxEvent OnCommReceive;
    TCommNotifyRxTxEvent OnCommTransmit;
    // Fired once, on the watcher thread, when the open device vanishes, in
    // place of the error report (the handler reports the loss as it sees
    // fit); the port stays open. Like every handler it must not wait for the
    // user-interface thread.
    std::function<void(QObject* Sender)> OnDeviceLost;

    // ---- Line control ----
    // Whether OpenPort raises DTR and ClosePort drops it, as designed, or
    // both leave DTR and RTS as the driver has them (a Linux tty raises both
    // during the open itself, and drops them at the last close unless its
    // HUPCL flag is cleared), so a board that resets on DTR is not reset by
    // this program. Dtr() and Rts() then say raised, as the open leaves them.
    bool RaiseLinesAtOpen() const { return FRaiseLinesAtOpen; }
    void SetRaiseLinesAtOpen(bool Value) { FRaiseLinesAtOpen = Value; }
    // The levels this component set (or OpenPort left) for DTR, RTS and
    // break; false while closed.
    bool Dtr() const { return IsOpen() && FDtr; }
    bool Rts() const { return IsOpen() && FRts; }
    bool BreakOn() const { return IsOpen() && FBreakOn; }
    // SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK or CLRBREAK on the open port.
    // ECommError when the port is closed, when RTS is asked for while RTS/CTS
    // handshake owns it, or when the device refuses (saying why).
    void SetLine(DWORD Function);
    // Fired on the user-interface thread at the end of a successful
    // OpenPort and of ClosePort.
    std::function<void(QObject* Sender)> OnOpenChange;
    // Fired on a thread of the port's own (ModemLineWatch) with the input
    // modem lines once after OpenPort and at every change until ClosePort.
    // Like every handler it must not wait for the user-interface thread.
    std::function<void(QObject* Sender, ModemReading Reading)> OnModemChange;
    // The line's error and break counts (since the driver opened the
    // device); false, with Error set, when the port is closed
    // (ERROR_INVALID_HANDLE) or the device keeps none (ERROR_NOT_SUPPORTED).
    bool ReadLineCounts(LineCounts& Counts, DWORD& Error);
    // The rate the open line runs at as the driver reports it (it may have
    // rounded BaudRate, or kept its old rate when it refused it); false when
    // the port is closed or the device does not say (a network port).
    bool ReadLineRate(uint32_t& Rate);

    // Opens the device named by Port and applies every setting; nothing if
    // already open. ECommOpenError (-1) when the device is missing or taken,
    // with the device layer's reason after the first line.
    void OpenPort();
    // Stops the watcher (waiting until it has left its loop) and closes the
    // device; nothing if closed.
    void ClosePort();
    // On a closed port: BaudRate becomes 0 and ECommError "Set BaundRate Error".
    void ApplyBaudRate(uint32_t Value);
    // Waits until the output queue has room, then sends. Both the wait for
    // room and the wait for a pending write handle window messages on each
    // pass, pausing a few milliseconds between passes, and each ends within
    // the 1000 ms write limit: a write that has not sent every byte by then
    // (a line held by XOFF or CTS) raises ECommWriteIncomplete, as does one
    // that fails while pending or whose port is closed meanwhile. A write
    // started while another one is pending (from a handler run inside it)
    // raises ECommError and sends nothing, so two writes never mix.
    void WriteData(const void* Buffer, int32_t Count);
    void WriteText(const std::string& Text);
    // Bytes of any length, as WriteData writes them, in pieces of at most the
    // output queue's size (one WriteData takes no more), in order; the first
    // piece that fails raises, and the pieces after it are not sent.
    void WriteInPieces(std::string_view Bytes);
    // Reads up to Count bytes that were announced by OnCommReceive; returns
    // how many arrived (fewer when the read time limit ended it, or the port
    // is closing).
    int32_t ReadData(void* Buffer, int32_t Count);

    bool Connected() const { return FConnected; }
    bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return FHandle; }

  protected:
    virtual void NotifyCommEvent();
    virtual void NotifyReceive();
    virtual void NotifyTransmit();

  private:
    friend class TCommWatch;

    // GetCommState, change, SetCommState: the shape of every settings writer.
    template <typename Change>
    void UpdateDCB(Change change);
    // A ReadFile or WriteFile that returned false and did not go pending:
    // ECommReadWriteError with the device's error bits.
    void RaiseStartFailure();
    // Waits for the pending read on FReadOverlapped to end; one that fails
    // only has the error state cleared. The bytes read.
    DWORD FinishRead();
    // Waits for the pending write on FWriteOverlapped without holding the
    // window; the bytes written.
    DWORD FinishWrite(HANDLE handle, bool& failed);
    void ReleaseEvents();

    std::shared_ptr<CommApi> FApi;
    uint8_t FPort = 1;
    uint32_t FBaudRate = 9600;
    uint32_t FBaudRateUserDefined = 9600;
    TCommParityBits FParityBits = cpbNone;
    TCommByteSize FByteSize = cbs8;
    TCommStopBits FStopBits = csb1;
    TCommFlowControls FFlowControls = TCommFlowControls().set(cfcRtsCts);
    uint16_t FInQueueSize = 4096;
    uint16_t FOutQueueSize = 4096;
    int32_t FReceiveNotifySize = 3072;
    int32_t FSendNotifySize = 1024;
    TCommEventMask FEventMask;

    HANDLE FHandle = INVALID_HANDLE_VALUE;
    OVERLAPPED FReadOverlapped;
    OVERLAPPED FWriteOverlapped;
    DCB FDCB{};
    std::unique_ptr<TCommWatch> FWatch;
    std::unique_ptr<ModemLineWatch> FLineWatch;
    bool FRaiseLinesAtOpen = true;
    bool FDtr = false;
    bool FRts = false;
    bool FBreakOn = false;
    std::atomic<bool> FConnected{false};
    bool FWritePending = false;  // a write waits for the device
};
