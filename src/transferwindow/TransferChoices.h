#pragma once

#include <QString>
#include <cstdint>

#include "transfer/RawSender.h"
#include "transfer/TransferEngine.h"

// What the user last chose for a transfer, kept in the settings file so the
// next transfer starts from it. Plain values: nothing here is checked until a
// transfer is built from it.
enum class SendProtocol : uint8_t { Raw, Xmodem, Xmodem1K, Ymodem };
enum class ReceiveProtocol : uint8_t { Xmodem, Ymodem };

struct TransferChoices {
    SendProtocol Send = SendProtocol::Ymodem;
    QString SendFile;  // the last file sent, with its folder
    ReceiveProtocol Receive = ReceiveProtocol::Ymodem;
    QString ReceiveFolder;      // where received files go
    QString XmodemName;         // XMODEM has no name of its own: the file to create
    RawPacing Pacing;           // raw sends and Paste
    bool StripSub = false;      // XMODEM receive: drop the SUB padding at the end
    bool KeepPartial = false;   // a failed receive leaves its partial file
    int StartWaitSeconds = 60;  // for the other end to begin
    int BlockSeconds = 10;      // for each answer or block
    int Retries = 10;           // per block

    TransferLimits Limits() const {
        TransferLimits limits;
        limits.startWait = int64_t{StartWaitSeconds} * 1000;
        limits.blockTime = int64_t{BlockSeconds} * 1000;
        limits.retries = Retries;
        return limits;
    }
};

// The names shown for the protocols, in the order of their values.
QString SendProtocolName(SendProtocol protocol);
QString ReceiveProtocolName(ReceiveProtocol protocol);
