/*
 * Swaps Memo1 for a TerminalView in its layout and points Comm1's receive callback at Read. Read
 * waits for room in the queue, reads the announced count and posts the bytes, and the queue hands
 * each block to the view.
 */
#include "TerminalMode.h"

#include <QLayout>
#include <vector>

#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalView.h"
#include "widgets/Memo.h"

TerminalMode::TerminalMode(TForm1& form)
    : form_(form),
      view_(new TerminalView(form.Memo1->parentWidget())),
      queue_([this](std::span<const uint8_t> block, uint16_t /*size*/) {
          // view_ is a QPointer, so blocks still queued once the view has been deleted are
          // dropped.
          if (view_) {
              view_->Receive(
                  std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
          }
      }) {
    delete form.Memo1->parentWidget()->layout()->replaceWidget(form.Memo1, view_);
    form.Memo1->hide();
    view_->show();
    form.Comm1->OnCommReceive = [this](QObject* /*sender*/, uint16_t size) { Read(size); };
}

void TerminalMode::Read(uint16_t size) {
    if (!queue_.AwaitRoom([this] { return form_.Comm1->Connected(); })) {
        return;
    }
    std::vector<uint8_t> bytes(size);
    bytes.resize(static_cast<size_t>(form_.Comm1->ReadData(bytes.data(), size)));
    queue_.Post(std::move(bytes), size);
}
