/*
 * Display names for the protocol enums. The dialog fills its protocol list in enum order.
 */
#include "transferwindow/TransferChoices.h"

QString SendProtocolName(SendProtocol protocol) {
    switch (protocol) {
        case SendProtocol::Raw:
            return QStringLiteral("Raw");
        case SendProtocol::Xmodem:
            return QStringLiteral("XMODEM");
        case SendProtocol::Xmodem1K:
            return QStringLiteral("XMODEM-1K");
        case SendProtocol::Ymodem:
            // Ymodem, and any value outside the enum, falls through to "YMODEM" below.
            break;
    }
    return QStringLiteral("YMODEM");
}

QString ReceiveProtocolName(ReceiveProtocol protocol) {
    // Any value but Xmodem is named "YMODEM".
    return protocol == ReceiveProtocol::Xmodem ? QStringLiteral("XMODEM")
                                               : QStringLiteral("YMODEM");
}
