#include "mainwindow/DroppedTextNotice.h"

#include <QString>
#include <string>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "mainwindow/MainWindow.h"
#include "text/DiskRoom.h"
#include "widgets/StatusBar.h"

namespace {

// The panel that takes the room the others leave.
constexpr int kNoticePanel = 4;

}  // namespace

void ReportDroppedTextToUser() {
    DiskRoom::SetDropReport([](const std::string& text) {
        // The report comes in the middle of an edit: the box opens after it.
        Application::Post([shown = QString::fromStdString(text)] {
            if (Form1 != nullptr) {
                Form1->StatusBar1->SetPanelText(kNoticePanel, shown);
            }
            ShowMessage(shown);
        });
    });
}
