#pragma once

#include <QDialog>

#include "transferwindow/TransferChoices.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Asks what to send (a file, the protocol, the raw pacing) or how to receive
// (the protocol, the folder, XMODEM's file name, what to do with SUB padding
// and partial files), with the time limits of both, starting from the last
// choices. Run it through Dialogs::Exec. OK is accepted only with a file
// that exists (send) or a folder that exists and, for XMODEM, a file name
// (receive); otherwise a message says what is missing and the dialog stays.
// The controls are public so a test fills them as a user would.
class TransferDialog : public QDialog {
  public:
    enum class Mode { Send, Receive };

    TransferDialog(Mode mode, const TransferChoices& start, QWidget* parent = nullptr);

    // The start choices with this dialog's fields in place.
    TransferChoices Choices() const;

    void accept() override;

    QLineEdit* FileEdit = nullptr;  // Send: the file
    QComboBox* ProtocolBox;
    QSpinBox* CharDelayBox = nullptr;  // Send: raw pacing, milliseconds
    QSpinBox* LineDelayBox = nullptr;
    QComboBox* LineEndBox = nullptr;
    QLineEdit* FolderEdit = nullptr;  // Receive
    QLineEdit* NameEdit = nullptr;    // Receive: XMODEM's file
    QCheckBox* StripSubCheck = nullptr;
    QCheckBox* KeepPartialCheck = nullptr;
    QSpinBox* StartWaitBox;
    QSpinBox* BlockTimeBox;
    QSpinBox* RetriesBox;

  private:
    void BuildSend(class QFormLayout* form);
    void BuildReceive(QFormLayout* form);
    void ProtocolChanged();
    void Browse();

    Mode mode_;
    TransferChoices start_;
};
