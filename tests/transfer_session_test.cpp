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
                            if (duringWrite) {
                                duringWrite(n);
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

// The port is lost inside a write, or the write itself fails: nothing more
// goes out, the reason is the outcome, the partial file goes or stays.
TEST_F(Session, LostPortEndsItWithItsReason) {
    struct Case {
        const char* name;
        bool keepPartial;
        std::function<void(TransferSession&)> duringFirstWrite;
        QString outcome;
    };
    const Case cases[] = {
        {"aborted", false, [](TransferSession& s) { s.Abort("the port was closed"); },
         "Receiving in.bin by XMODEM failed: the port was closed"},
        {"write fails", true,
         [](TransferSession&) { throw std::runtime_error("Write Error: the port is gone"); },
         "Receiving in.bin by XMODEM failed: Write Error: the port is gone (the partial file is "
         "kept: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choices.KeepPartial = c.keepPartial;
        QFile::remove(InFile());
        wire.clear();
        writes = 0;
        depth = 0;  // the failing write left by its exception
        ended = 0;
        Start([this, &c](int n) {
            if (n == 0) {
                c.duringFirstWrite(*session);
            }
        });
        EXPECT_EQ(wire, "C");
        EXPECT_TRUE(session->Outcome().startsWith(c.outcome)) << session->Outcome().toStdString();
        EXPECT_TRUE(Await([this] { return ended == 1; }));
        EXPECT_EQ(QFileInfo::exists(InFile()), c.keepPartial);
    }
}

}  // namespace
