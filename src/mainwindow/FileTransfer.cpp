// Sending and receiving files over the open port: the three commands, the
// routing of received and typed bytes while a transfer runs, and its end.

#include <QApplication>
#include <QClipboard>

#include "app/Comm.h"
#include "app/Dialogs.h"
#include "app/EventHandler.h"
#include "base/Exception.h"
#include "mainwindow/MainWindow.h"
#include "transferwindow/TransferDialog.h"
#include "transferwindow/TransferPanel.h"
#include "transferwindow/TransferSession.h"

// The gate that all three commands pass before a session is made: only one transfer may run at a
// time, and the port must be both opened and connected. On refusal the user sees why, and the
// caller starts nothing.
bool TForm1::MayStartTransfer() {
    if (FTransfer) {
        ShowMessage(QStringLiteral("A transfer is running. Cancel it first."));
        return false;
    }
    if (!FPortOpened || !Comm1->Connected()) {
        ShowMessage(
            QStringLiteral("Open a port first: \"Try Port Open\" on the \"Port Setting\" page."));
        return false;
    }
    return true;
}

void TForm1::SendFileClick(QObject* /*Sender*/) {
    if (!MayStartTransfer()) {
        return;
    }
    // The dialog opens with the choices of the last accepted transfer, and they are kept only when
    // it is accepted, so a cancelled dialog changes nothing.
    TransferDialog dialog(TransferDialog::Mode::Send, FTransferChoices, this);
    if (!Dialogs::Current().Exec(dialog)) {
        return;
    }
    FTransferChoices = dialog.Choices();
    StartTransfer(TransferSession::SendFile(FTransferChoices));
}

void TForm1::ReceiveFileClick(QObject* /*Sender*/) {
    if (!MayStartTransfer()) {
        return;
    }
    TransferDialog dialog(TransferDialog::Mode::Receive, FTransferChoices, this);
    if (!Dialogs::Current().Exec(dialog)) {
        return;
    }
    FTransferChoices = dialog.Choices();
    StartTransfer(TransferSession::ReceiveFiles(FTransferChoices));
}

void TForm1::PasteClick(QObject* /*Sender*/) {
    // In the console's character set, so text copied from the console goes
    // back as the bytes it came as.
    std::string bytes;
    const QString clipboard = QApplication::clipboard()->text();
    if (clipboard.isEmpty()) {
        ShowMessage(QStringLiteral("The clipboard holds no text to paste."));
        return;
    }
    // Encoding runs before the transfer check, so text that cannot be encoded returns here even
    // while a transfer runs.
    if (!EncodeForSending(clipboard, bytes)) {
        return;
    }
    const QByteArray text(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (!MayStartTransfer()) {
        return;
    }
    // A paste uses only the pacing of the stored choices.
    StartTransfer(TransferSession::Paste(text, FTransferChoices.Pacing));
}

// Takes ownership of the session, announces it in the console and points the panel at it. Start
// gets a writer that sends each piece to the port, and an end callback that runs TransferEnded as
// a handler.
void TForm1::StartTransfer(std::unique_ptr<TransferSession> Session) {
    FTransfer = std::move(Session);
    ConsoleNote(FTransfer->Announcement());
    TransferPanel1->Follow(FTransfer.get());
    FTransfer->Start({[this](std::string_view bytes) { Comm1->WriteInPieces(bytes); },
                      [this] { RunHandler([this] { TransferEnded(); }); }});
}

// Both Cancel and Abort do nothing when no transfer runs.
void TForm1::CancelTransferClick(QObject* /*Sender*/) {
    if (FTransfer) {
        FTransfer->Cancel();
    }
}

void TForm1::AbortTransfer(const QString& reason) {
    if (FTransfer) {
        FTransfer->Abort(reason);
    }
}

// Typed messages wait here during a transfer, and the panel shows how many are waiting.
void TForm1::HoldTypedCharacter(TMessage& Message) {
    FHeldTyped.push_back(Message);
    TransferPanel1->SetHeld(static_cast<int>(FHeldTyped.size()));
}

// Throws only while a transfer runs, before the caller has written anything. The edit box's
// Sending passes "The edit box's line was", for example.
void TForm1::RefuseDuringTransfer(const char* What) {
    if (FTransfer) {
        throw Exception(std::string(What) + " not sent: a transfer is running.");
    }
}

// The session is released but still alive until the loop deletes it, so Outcome and Succeeded
// below can still read it. Held characters join the typed queue, and sending starts only if it is
// not already under way. With the port closed they are reported instead, for example "3 characters
// typed during the transfer not sent". The failure is thrown last, so held bytes are dealt with
// first.
void TForm1::TransferEnded() {
    // The session is dropped once this handler has returned to the loop.
    TransferSession* ended = FTransfer.release();
    ended->deleteLater();
    TransferPanel1->Follow(nullptr);
    const QString outcome = ended->Outcome();
    ConsoleNote(outcome);
    std::deque<TMessage> held;
    held.swap(FHeldTyped);
    if (!held.empty() && Comm1->Connected()) {
        FTypedQueue.insert(FTypedQueue.end(), held.begin(), held.end());
        if (!FSendingTyped) {
            SendTypedCharacters();
        }
    } else if (!held.empty()) {
        ConsoleNote(QStringLiteral("%1 typed during the transfer not sent: the port is closed.")
                        .arg(held.size() == 1 ? QStringLiteral("1 character")
                                              : QStringLiteral("%1 characters").arg(held.size())));
    }
    if (!FTerminalOut.empty()) {
        TerminalSendBytes({});  // the terminal's keys held meanwhile
    }
    if (!ended->Succeeded()) {
        throw Exception(outcome.toStdString());
    }
}
