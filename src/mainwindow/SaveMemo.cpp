// The "Save to File" command shared by the console and the dump list.

#include <QString>
#include <string>

#include "mainwindow/MainWindow.h"
#include "platform/Exception.h"
#include "platform/Memo.h"
#include "platform/WholeFile.h"

void TForm1::SaveMemoToChosenFile(const TMemo& Memo) {
    SaveDialog1.Filter = QStringLiteral("txt");
    SaveDialog1.Title = QStringLiteral("Enter Save File name?");
    SaveDialog1.DefaultExt = QStringLiteral("txt");
    if (!SaveDialog1.Execute()) {
        return;
    }
    const std::string path = SaveDialog1.FileName.toLocal8Bit().toStdString();
    if (int error = ReplaceWholeFile(path, Memo.Text()); error != 0) {
        throw EFileError("Cannot create file \"" + path + "\": " + WholeFileErrorText(error));
    }
}
