// The session between a transfer engine and the window's port: writes that
// handle window messages (and so run received bytes, Cancel or the port's
// loss inside them) never nest and keep the engine's order; a failed write
// or a lost port ends the transfer as failed, once, with nothing after it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <stdexcept>

#include "support/Await.h"
#include "support/TestApplication.h"
#include "support/TransferScript.h"
#include "transferwindow/TransferSession.h"

namespace {

using namespace xmodem;

class Session : public ::testing::Test {
  protected:
    Session() {
        TestApplication();
        choices.Receive = ReceiveProtocol::Xmodem;
        choices.ReceiveFolder = folder.path();
        choices.XmodemName = QStringLiteral("in.bin");
    }

    // Starts an XMODEM receive whose writes run duringWrite(n) inside the
    // n-th write (from 0), as a send that waits for the port handles
    // window messages.
    void Start(std::function<void(int)> duringWrite) {
        session = TransferSession::ReceiveFiles(choices);
        session->Start({[this, duringWrite](std::string_view bytes) {
                            ++depth;
                            EXPECT_EQ(depth, 1) << "a write inside a write";
                            const int n = writes++;
                            wire += bytes;
                            try {
                                if (duringWrite) {
                                    duringWrite(n);
                                }
                            } catch (...) {
                                --depth;
                                throw;
                            }
                            --depth;
                        },
                        [this] { ++ended; }});
    }

    void Feed(const std::string& bytes) {
        session->Feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }

    QString InFile() const { return folder.filePath("in.bin"); }

    QTemporaryDir folder;
    TransferChoices choices;
    std::unique_ptr<TransferSession> session;
    std::string wire;
    int writes = 0;
    int depth = 0;
    int ended = 0;
};

TEST_F(Session, BytesReceivedDuringAWriteAreAnsweredAfterIt) {
    const std::string data(128, 'x');
    Start([this, &data](int n) {
        if (n == 0) {
            // The whole file arrives while 'C' is still being written.
            Feed(Block(1, data, kShort, true));
            Feed(Text(EOT));
            Feed(Text(EOT));
        }
    });
    // 'C', then the ACK of the block, the NAK of the first EOT and the ACK of
    // the second, each written after the write it arrived in.
    EXPECT_EQ(wire, "C" + Text(ACK) + Text(NAK) + Text(ACK));
    EXPECT_TRUE(session->Succeeded());
    EXPECT_TRUE(Await([this] { return ended == 1; }));
    EXPECT_TRUE(session->Outcome().startsWith("Received in.bin: 128 bytes in "))
        << session->Outcome().toStdString();
}

TEST_F(Session, CancelDuringAWriteIsWrittenAfterIt) {
    Start([this](int n) {
        if (n == 0) {
            session->Cancel();
        }
    });
    EXPECT_EQ(wire.substr(0, 3), "C" + Text(CAN, 2));
    EXPECT_FALSE(session->Running());
    EXPECT_TRUE(Await([this] { return ended == 1; }));
    EXPECT_EQ(session->Outcome(), "Receiving in.bin by XMODEM failed: Cancelled");
    EXPECT_FALSE(QFileInfo::exists(InFile()));
}

// The port is lost inside a write: nothing more goes out. The write itself
// fails: the other end is told (CAN CAN, as lrzsz sends it) and nothing more
// goes out. Either way the reason is the outcome, the partial file goes or
// stays.
TEST_F(Session, LostPortEndsItWithItsReason) {
    struct Case {
        const char* name;
        bool keepPartial;
        std::function<void(TransferSession&)> duringFirstWrite;
        QString outcome;
        std::string wire;
    };
    const Case cases[] = {
        {"aborted", false, [](TransferSession& s) { s.Abort("the port was closed"); },
         "Receiving in.bin by XMODEM failed: the port was closed", "C"},
        {"write fails", true,
         [](TransferSession&) { throw std::runtime_error("Write Error: the port is gone"); },
         "Receiving in.bin by XMODEM failed: Write Error: the port is gone (the partial file is "
         "kept: ",
         "C" + Text(CAN, 8) + Text(BS, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choices.KeepPartial = c.keepPartial;
        QFile::remove(InFile());
        wire.clear();
        writes = 0;
        ended = 0;
        Start([this, &c](int n) {
            if (n == 0) {
                c.duringFirstWrite(*session);
            }
        });
        EXPECT_EQ(wire, c.wire);
        EXPECT_TRUE(session->Outcome().startsWith(c.outcome)) << session->Outcome().toStdString();
        EXPECT_TRUE(Await([this] { return ended == 1; }));
        EXPECT_EQ(QFileInfo::exists(InFile() + ".part"), c.keepPartial);
        EXPECT_FALSE(QFileInfo::exists(InFile()));
    }
}

// A receiver that discarded the CANs sent right after a block answers that
// block: the answer gets CAN CAN once more, and the transfer ends then; what
// came after the answer in the same read is left to the console.
TEST_F(Session, ACancelledSendAnswersTheReceiversNextWordWithCans) {
    struct Case {
        const char* name;
        std::string received;  // after the Cancel
        size_t taken;
        bool answered;
    };
    const std::string cans = Text(CAN, 8) + Text(BS, 8);
    const Case cases[] = {
        {"ACK", "\x01\x02" + Text(ACK) + "=> ", 3, true},
        {"NAK", Text(NAK), 1, true},
        {"C", "C=> ", 1, true},
        {"no answer", "noise", 5, false},
    };
    QFile file(folder.filePath("out.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'x'));
    file.close();
    choices.Send = SendProtocol::Xmodem;
    choices.SendFile = file.fileName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire.clear();
        ended = 0;
        session = TransferSession::SendFile(choices);
        session->Start({[this](std::string_view bytes) { wire += bytes; }, [this] { ++ended; }});
        Feed("C");
        session->Cancel();
        EXPECT_FALSE(session->Running());
        EXPECT_EQ(wire.substr(wire.size() - cans.size()), cans);
        wire.clear();
        ASSERT_TRUE(session->TakesReceived());
        EXPECT_EQ(
            session->Feed({reinterpret_cast<const uint8_t*>(c.received.data()), c.received.size()}),
            c.taken);
        EXPECT_EQ(wire, c.answered ? cans : "");
        EXPECT_EQ(session->TakesReceived(), !c.answered);
        EXPECT_TRUE(Await([this] { return ended == 1; }));
        EXPECT_FALSE(session->TakesReceived());
        EXPECT_EQ(session->Outcome(), "Sending out.bin by XMODEM failed: Cancelled");
    }
}

}  // namespace
