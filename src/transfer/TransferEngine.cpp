/*
 * Shared ending for every engine: Cancel and Fail pass one Running check, so a transfer ends only
 * once. SendCancel queues the cancel bytes in FOutput, which TakeOutput hands over.
 */
#include "transfer/TransferEngine.h"

#include "transfer/XmodemBlock.h"

void TransferEngine::Cancel() {
    if (FState != TransferState::Running) {
        return;
    }
    Fail("Cancelled", true);
}

void TransferEngine::CancelAgain() {
    // Repeats only if CANs were already sent, so a transfer that ended any other way sends nothing
    // more.
    if (FCancelledPeer) {
        SendCancel();
    }
}

void TransferEngine::SendCancel() {
    // lrzsz's own cancel: eight CANs, then backspaces that erase them from a
    // peer that has already gone back to its command line.
    FOutput.append(8, static_cast<char>(xmodem::CAN));
    FOutput.append(8, static_cast<char>(xmodem::BS));
    FCancelledPeer = true;
}

std::string TransferEngine::TakeOutput() {
    std::string out;
    // The swap leaves FOutput empty, so no byte is handed out twice.
    out.swap(FOutput);
    return out;
}

void TransferEngine::Succeed() {
    FState = TransferState::Succeeded;
    FDeadline = INT64_MAX;
}

void TransferEngine::Fail(std::string reason, bool cancelPeer) {
    // A later end is ignored, and the first reason stays.
    if (FState != TransferState::Running) {
        return;
    }
    if (cancelPeer) {
        SendCancel();
    }
    FState = TransferState::Failed;
    FReason = std::move(reason);
    FProgress.lastEvent = FReason;
    FDeadline = INT64_MAX;
    Ended();
}

bool TransferEngine::CountCancel(uint8_t byte) {
    if (byte != xmodem::CAN) {
        FCans = 0;
        return false;
    }
    // A lone CAN is swallowed. The second in a row fails without answering CANs, since the peer
    // has already cancelled.
    if (++FCans >= 2) {
        Fail("Cancelled by the other side", false);
    }
    return true;
}
