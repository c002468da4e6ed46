// WriteData and WriteText: the checks, the wait for room and the ways a write
// ends, checked against the scripted device.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/Application.h"
#include "app/Comm.h"
#include "support/CoreApplication.h"
#include "support/FakeCommApi.h"

namespace {

// The wait for room handles window messages, so the tests need the event loop.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

class CommWrite : public ::testing::Test {
  protected:
    void SetUp() override { comm->OpenPort(); }

    // The calls this thread made since the mark.
    std::vector<std::string> CallsSince(size_t mark) const {
        const std::vector<std::string> calls = device->CallsOnThisThread();
        return std::vector<std::string>(calls.begin() + mark, calls.end());
    }
    size_t Mark() const { return device->CallsOnThisThread().size(); }

    std::shared_ptr<FakeCommApi> device = std::make_shared<FakeCommApi>();
    std::unique_ptr<TComm> comm = std::make_unique<TComm>(nullptr, device);
};

TEST_F(CommWrite, ClosedPortRaisesAndSendsNothing) {
    comm->ClosePort();
    try {
        comm->WriteText("x");
        FAIL() << "no error";
    } catch (const ECommError& error) {
        EXPECT_EQ(error.Message(), "Communication was not started");
    }
    EXPECT_EQ(device->Written(), "");
}

TEST_F(CommWrite, OutQueueSizeBytesAreSentOneMoreIsTooLong) {
    comm->SetOutQueueSize(16);
    comm->WriteText(std::string(16, 'a'));
    EXPECT_EQ(device->Written(), std::string(16, 'a'));

    const size_t mark = Mark();
    try {
        comm->WriteText(std::string(17, 'b'));
        FAIL() << "no error";
    } catch (const ECommError& error) {
        EXPECT_EQ(error.Message(), "It is too long transmission data.");
    }
    EXPECT_TRUE(CallsSince(mark).empty());
    EXPECT_EQ(device->Written(), std::string(16, 'a'));
    EXPECT_TRUE(comm->Connected());
}

TEST_F(CommWrite, EmptyTextHandlesMessagesOnceAndWritesZeroBytes) {
    int handled = 0;
    Application::Post([&] { ++handled; });
    const size_t mark = Mark();
    comm->WriteText("");
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(CallsSince(mark), (std::vector<std::string>{"ClearCommError", "WriteFile(0)"}));
}

// A pending write is asked for its result without waiting, so the window
// keeps working; one that fails while pending is reported with what it sent.
TEST_F(CommWrite, WaysAWriteEnds) {
    struct Case {
        const char* name;
        FakeCommApi::Transfer transfer;
        std::vector<std::string> calls;
        const char* error;  // nullptr: none
    };
    const Case cases[] = {
        {"at once",
         {FakeCommApi::Transfer::Completes},
         {"ClearCommError", "WriteFile(2)"},
         nullptr},
        {"pending, then done",
         {FakeCommApi::Transfer::PendingCompletes, 0, 2},
         {"ClearCommError", "WriteFile(2)", "GetOverlappedResult(no wait)",
          "GetOverlappedResult(no wait)", "GetOverlappedResult(no wait)"},
         nullptr},
        {"pending, then failed",
         {FakeCommApi::Transfer::PendingFails, ERROR_GEN_FAILURE, 1},
         {"ClearCommError", "WriteFile(2)", "GetOverlappedResult(no wait)",
          "GetOverlappedResult(no wait)", "ClearCommError"},
         "Write incomplete: 0 of 2 bytes sent, the write failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = device->Written();
        device->SetWriteTransfer(c.transfer);
        const size_t mark = Mark();
        try {
            comm->WriteText("hi");
            EXPECT_EQ(c.error, nullptr) << "no error";
        } catch (const ECommWriteIncomplete& error) {
            ASSERT_NE(c.error, nullptr) << error.Message();
            EXPECT_EQ(error.Message(), c.error);
        }
        EXPECT_EQ(CallsSince(mark), c.calls);
        EXPECT_EQ(device->Written(), c.error == nullptr ? before + "hi" : before);
    }
}

TEST_F(CommWrite, WriteFailingAtOnceRaisesTheErrorBits) {
    device->SetWriteTransfer({FakeCommApi::Transfer::FailsAtOnce, ERROR_GEN_FAILURE});
    device->SetErrorBits(0x10);
    try {
        comm->WriteText("hi");
        FAIL() << "no error";
    } catch (const ECommReadWriteError& error) {
        EXPECT_EQ(error.Message(), "I/O ErrorCode = 16");
        EXPECT_EQ(error.ErrorCode, 0x10u);
    }
    EXPECT_TRUE(comm->Connected());
    device->SetWriteTransfer({FakeCommApi::Transfer::Completes});
    comm->WriteText("ok");
    EXPECT_EQ(device->Written(), "ok");
}

TEST_F(CommWrite, NegativeCountIsARangeErrorAfterTheWaitForRoom) {
    const char byte = 'x';
    const size_t mark = Mark();
    EXPECT_THROW(comm->WriteData(&byte, -1), ERangeError);
    EXPECT_EQ(CallsSince(mark), std::vector<std::string>{"ClearCommError"});
}

// While the output queue has no room the write keeps handling messages; a
// write started by one of them runs to its end before the outer one sends.
TEST_F(CommWrite, WaitForRoomHandlesMessagesAndNestedWritesFinishFirst) {
    device->SetOutQueue(4090);
    std::atomic<int> passes = 0;
    device->OnClearCommError([&] {
        if (++passes == 4) {
            device->SetOutQueue(0);
        }
    });
    Application::Post([&] { comm->WriteText("inner"); });
    comm->WriteText("outer!!");  // 7 bytes: no room while 4090 of 4096 are queued
    EXPECT_EQ(device->Written(), "innerouter!!");
    EXPECT_GE(passes, 4);
}

// A line held by flow control must not keep a core busy: the room wait
// pauses between passes. A busy loop would make hundreds of thousands of
// passes in the time the line is held here.
TEST_F(CommWrite, HeldLineDoesNotSpinTheRoomWait) {
    device->SetOutQueue(4096);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        device->SetOutQueue(0);
    });
    const int before = device->ClearCommErrorCalls();
    comm->WriteText("x");
    release.join();
    EXPECT_EQ(device->Written(), "x");
    EXPECT_LT(device->ClearCommErrorCalls() - before, 1000);
}

// The wait for room keeps the write time limit: a line held for good (a
// UART whose CTS stays low fills its output queue) ends the write with a
// report of what was not sent, instead of waiting forever.
TEST_F(CommWrite, RoomThatNeverComesEndsTheWriteWithAReport) {
    device->SetOutQueue(4096);
    // Only so that a write that would wait forever still ends the test.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        device->SetOutQueue(0);
    });
    try {
        comm->WriteText("abc");
        ADD_FAILURE() << "no error";
    } catch (const ECommWriteIncomplete& error) {
        EXPECT_EQ(error.Message(),
                  "Write incomplete: 0 of 3 bytes sent, the device is holding the line (flow "
                  "control)");
        EXPECT_EQ(error.Sent, 0u);
        EXPECT_EQ(error.Count, 3u);
    }
    release.join();
    EXPECT_EQ(device->Written(), "");
    EXPECT_TRUE(comm->Connected());
}

// While a write is pending the window keeps working; a write started by a
// handler meanwhile would mix its bytes into the pending one's, so it is
// refused with a message and sends nothing.
TEST_F(CommWrite, WriteStartedWhileAnotherIsPendingIsRefused) {
    device->SetWriteTransfer({FakeCommApi::Transfer::PendingCompletes, 0, 3});
    std::string innerError;
    // Handled by the wait for room's one pass, this posts the inner write,
    // which the pending wait then handles.
    Application::Post([&] {
        Application::Post([&] {
            try {
                comm->WriteText("inner");
            } catch (const ECommError& error) {
                innerError = error.Message();
            }
        });
    });
    comm->WriteText("outer");
    EXPECT_EQ(innerError, "An earlier write is still waiting for the device; nothing was sent");
    EXPECT_EQ(device->Written(), "outer");
    device->SetWriteTransfer({FakeCommApi::Transfer::Completes});
    comm->WriteText("next");
    EXPECT_EQ(device->Written(), "outernext");
}

}  // namespace
