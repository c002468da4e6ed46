// The watcher's dispatch, ReadData and the reporting of failures, checked
// against the scripted device.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "app/Comm.h"
#include "support/Await.h"
#include "support/CoreApplication.h"
#include "support/FakeCommApi.h"
#include "support/ScriptedDialogs.h"

namespace {

// Exceptions caught by the watcher reach the error box through the
// application's event loop.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// What the three events saw, filled on the watcher thread.
struct Seen {
    std::mutex mutex;
    std::vector<uint16_t> received;
    std::vector<uint16_t> transmitted;
    std::vector<TCommEventMask> events;

    template <typename T>
    std::vector<T> Copy(const std::vector<T>& from) {
        std::lock_guard lock(mutex);
        return from;
    }
    size_t Total() {
        std::lock_guard lock(mutex);
        return received.size() + transmitted.size() + events.size();
    }
};

class CommWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        comm->OnCommReceive = [this](QObject* sender, uint16_t size) {
            EXPECT_EQ(sender, comm.get());
            std::lock_guard lock(seen.mutex);
            seen.received.push_back(size);
        };
        comm->OnCommTransmit = [this](QObject* sender, uint16_t size) {
            EXPECT_EQ(sender, comm.get());
            std::lock_guard lock(seen.mutex);
            seen.transmitted.push_back(size);
        };
        comm->OnCommEvent = [this](QObject* sender, TCommEventMask mask) {
            EXPECT_EQ(sender, comm.get());
            std::lock_guard lock(seen.mutex);
            seen.events.push_back(mask);
        };
    }

    // Opens the port and waits until the watcher waits.
    void Open() {
        comm->OpenPort();
        ASSERT_TRUE(device->AwaitWaiting());
    }
    // Lets the watcher finish the current wake-up and wait again.
    bool Settled(int waits) { return device->AwaitWaitsStarted(waits) && device->AwaitWaiting(); }

    ScopedScriptedDialogs dialogs;
    Seen seen;
    std::shared_ptr<FakeCommApi> device = std::make_shared<FakeCommApi>();
    std::unique_ptr<TComm> comm = std::make_unique<TComm>(nullptr, device);
};

TEST_F(CommWatch, ReceivedCharacterFiresOnCommReceiveWithTheQueuedCount) {
    std::string read;
    comm->OnCommReceive = [&](QObject*, uint16_t size) {
        std::string bytes(size, '\0');
        comm->ReadData(bytes.data(), size);
        std::lock_guard lock(seen.mutex);
        seen.received.push_back(size);
        read += bytes;
    };
    Open();
    device->Receive("abc");
    ASSERT_TRUE(Settled(2));
    EXPECT_EQ(seen.Copy(seen.received), std::vector<uint16_t>{3});
    EXPECT_EQ(read, "abc");
    EXPECT_TRUE(seen.Copy(seen.transmitted).empty());
    EXPECT_TRUE(seen.Copy(seen.events).empty());
}

// The dispatch: one notification per wake-up, receive before transmit before
// the general event.
TEST_F(CommWatch, DispatchTable) {
    struct Case {
        const char* name;
        DWORD raised;
        std::vector<uint16_t> received, transmitted;
        size_t events;
    };
    const Case cases[] = {
        {"EV_RXCHAR with EV_TXEMPTY", EV_RXCHAR | EV_TXEMPTY, {2}, {}, 0},
        {"EV_TXEMPTY alone", EV_TXEMPTY, {}, {0}, 0},
        {"EV_CTS", EV_CTS, {}, {}, 1},
    };
    Open();
    comm->SetEventMask(TCommEventMask().set(evRxchar).set(evTxempty).set(evCts));
    int waits = 2;
    ASSERT_TRUE(Settled(waits));  // the mask change woke the watcher once
    device->SetInQueueOverride(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(seen.mutex);
            seen.received.clear();
            seen.transmitted.clear();
            seen.events.clear();
        }
        device->RaiseEvents(c.raised);
        ASSERT_TRUE(Settled(++waits));
        EXPECT_EQ(seen.Copy(seen.received), c.received);
        EXPECT_EQ(seen.Copy(seen.transmitted), c.transmitted);
        EXPECT_EQ(seen.Copy(seen.events).size(), c.events);
    }
}

// OnCommEvent gets the EventMask property intersected with the device's
// current mask.
TEST_F(CommWatch, CommEventMaskIsThePropertyIntersectedWithTheDeviceMask) {
    comm->SetEventMask(TCommEventMask().set(evCts).set(evRxchar).set(evBreak));
    Open();  // the watcher leaves the device watching EV_RXCHAR alone
    device->FailNextWait(ERROR_GEN_FAILURE);
    ASSERT_TRUE(Settled(2));
    EXPECT_EQ(seen.Copy(seen.events), std::vector<TCommEventMask>{TCommEventMask().set(evRxchar)});

    // Set while open, the property becomes the device's mask; its change
    // wakes the watcher, then a CTS change is reported with the same set.
    const TCommEventMask rxCts = TCommEventMask().set(evRxchar).set(evCts);
    comm->SetEventMask(rxCts);
    ASSERT_TRUE(Settled(3));
    device->RaiseEvents(EV_CTS);
    ASSERT_TRUE(Settled(4));
    EXPECT_EQ(seen.Copy(seen.events),
              (std::vector<TCommEventMask>{TCommEventMask().set(evRxchar), rxCts, rxCts}));
}

TEST_F(CommWatch, UnassignedEventsAndAnEmptyQueueFireNothing) {
    comm->OnCommEvent = nullptr;
    comm->OnCommTransmit = nullptr;
    Open();
    comm->SetEventMask(TCommEventMask().set(evRxchar).set(evTxempty));
    ASSERT_TRUE(Settled(2));
    device->RaiseEvents(EV_TXEMPTY);
    ASSERT_TRUE(Settled(3));
    device->RaiseEvents(EV_RXCHAR);  // nothing queued
    ASSERT_TRUE(Settled(4));
    EXPECT_EQ(seen.Total(), 0u);
    // No OnCommEvent handler: the general event asks the device nothing.
    const std::vector<std::string> calls = device->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetCommMask"), 0);
}

TEST_F(CommWatch, CountAbove65535IsARangeErrorAndFiresNothing) {
    Open();
    device->SetInQueueOverride(65536);
    device->RaiseEvents(EV_RXCHAR);
    ASSERT_TRUE(Await([&] { return dialogs->Errors().size() == 1; }));
    EXPECT_EQ(dialogs->Errors()[0], "Range check error");
    EXPECT_TRUE(seen.Copy(seen.received).empty());

    device->SetInQueueOverride(65535);
    device->RaiseEvents(EV_RXCHAR);
    ASSERT_TRUE(Await([&] { return seen.Total() == 1; }));
    EXPECT_EQ(seen.Copy(seen.received), std::vector<uint16_t>{65535});
}

TEST_F(CommWatch, HandlerExceptionIsShownAndTheWatcherCarriesOn) {
    int calls = 0;
    comm->OnCommReceive = [&](QObject*, uint16_t size) {
        if (++calls == 1) {
            throw ECommError("handler failed");
        }
        std::lock_guard lock(seen.mutex);
        seen.received.push_back(size);
    };
    Open();
    device->Receive("ab");
    ASSERT_TRUE(Await([&] { return dialogs->Errors().size() == 1; }));
    EXPECT_EQ(dialogs->Errors()[0], "handler failed");
    device->Receive("c");
    ASSERT_TRUE(Await([&] { return seen.Total() == 1; }));
    EXPECT_EQ(seen.Copy(seen.received), std::vector<uint16_t>{3});
}

// A vanished device fails one wait; that is reported once, the watcher does
// not spin, and ClosePort still works.
TEST_F(CommWatch, VanishedDeviceIsReportedOnce) {
    Open();
    device->FailNextWait(ERROR_DEVICE_NOT_CONNECTED);
    ASSERT_TRUE(Await([&] { return dialogs->Errors().size() == 1; }));
    EXPECT_EQ(dialogs->Errors()[0], "I/O ErrorCode = 1167\nThe device was disconnected.");
    ASSERT_TRUE(Settled(2));
    EXPECT_EQ(seen.Copy(seen.events).size(), 1u);  // the failed wait is a general event
    comm->ClosePort();
    EXPECT_FALSE(comm->IsOpen());
    KeepRunningFor(std::chrono::milliseconds(20));
    EXPECT_EQ(dialogs->Errors().size(), 1);
}

TEST_F(CommWatch, ClosePortWakesTheWatcherForOneLastGeneralEvent) {
    Open();
    comm->ClosePort();
    EXPECT_EQ(device->WaitsStarted(), 1);
    // The handle is still open while the watcher leaves, so the assigned
    // event fires once with the property's (empty) mask.
    EXPECT_EQ(seen.Copy(seen.events), std::vector<TCommEventMask>{TCommEventMask()});
}

TEST_F(CommWatch, ReadDataFailures) {
    char buffer[8] = {};
    try {
        comm->ReadData(buffer, 1);
        FAIL() << "no error";
    } catch (const ECommError& error) {
        EXPECT_EQ(error.Message(), "Communication Port is Close");
    }

    Open();
    device->SetErrorBits(0x12);
    device->SetReadTransfer({FakeCommApi::Transfer::FailsAtOnce});
    try {
        comm->ReadData(buffer, 1);
        FAIL() << "no error";
    } catch (const ECommReadWriteError& error) {
        EXPECT_EQ(error.Message(), "I/O ErrorCode = 18");
        EXPECT_EQ(error.ErrorCode, 0x12u);
    }

    const size_t before = device->CallsOnThisThread().size();
    EXPECT_THROW(comm->ReadData(buffer, -1), ERangeError);
    const std::vector<std::string> calls = device->CallsOnThisThread();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
              std::vector<std::string>{"ClearCommError"});
    EXPECT_TRUE(comm->Connected());
}

TEST_F(CommWatch, PendingReads) {
    Open();
    device->Receive("xyz");
    ASSERT_TRUE(Settled(2));
    char buffer[4] = {};
    device->SetReadTransfer({FakeCommApi::Transfer::PendingCompletes, 0, 2});
    comm->ReadData(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "xy");
    std::vector<std::string> calls = device->CallsOnThisThread();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetOverlappedResult(wait)"), 3);

    // A pending read that fails clears the error state and returns quietly.
    device->SetReadTransfer({FakeCommApi::Transfer::PendingFails, ERROR_GEN_FAILURE, 0});
    EXPECT_NO_THROW(comm->ReadData(buffer, 1));
    calls = device->CallsOnThisThread();
    EXPECT_EQ(calls.back(), "ClearCommError");
    EXPECT_EQ(calls[calls.size() - 2], "GetOverlappedResult(wait)");
}

}  // namespace
