#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TransferSession;

// The progress of the transfer that runs, under the window's pages: the
// protocol and file, bytes of total, block, rate, time left, retries, the
// last event, the typed characters held back, and Cancel. Not modal: it reads
// the session a few times a second and the window goes on meanwhile. Hidden
// while no transfer runs.
class TransferPanel : public QFrame {
  public:
    explicit TransferPanel(QWidget* parent = nullptr);

    // Shows session's progress from now on; nullptr hides the panel.
    void Follow(const TransferSession* session);
    // The status word for characters typed while the transfer runs.
    void SetHeld(int count);
    // Reads the session again (the timer does this by itself).
    void Refresh();

    QPushButton* CancelButton;

  private:
    const TransferSession* session_ = nullptr;
    QLabel* title_;
    QProgressBar* bar_;
    QLabel* bytes_;
    QLabel* block_;
    QLabel* rate_;
    QLabel* left_;
    QLabel* retries_;
    QLabel* event_;
    QLabel* held_;
    QTimer* refresh_;
};
