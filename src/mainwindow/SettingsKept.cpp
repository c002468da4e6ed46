// Closing the window: the settings are kept as a desktop program keeps them
// (started from the menu) or, with a file of the user's, after asking, as an
// editor asks.

#include <QCloseEvent>
#include <QFileInfo>
#include <exception>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "mainwindow/MainWindow.h"

void TForm1::closeEvent(QCloseEvent* Event) {
    if (FSaveOnClose) {
        try {
            SaveSettings(FIniFileName);
        } catch (...) {
            // Said, and the window closes all the same: holding it open would
            // leave the user no way out but killing it.
            Application::HandleException(std::current_exception());
        }
        Event->accept();
        return;
    }
    if (!SettingsChanged()) {
        Event->accept();
        return;
    }
    switch (Dialogs::Current().AskSave(
        QStringLiteral("Save the settings to %1?").arg(QFileInfo(FIniFileName).fileName()))) {
        case Dialogs::SaveAnswer::Save:
            try {
                SaveSettings(FIniFileName);
            } catch (...) {
                Application::HandleException(std::current_exception());
                Event->ignore();
                return;
            }
            Event->accept();
            return;
        case Dialogs::SaveAnswer::DontSave:
            Event->accept();
            return;
        case Dialogs::SaveAnswer::Cancel:
            Event->ignore();
            return;
    }
}
