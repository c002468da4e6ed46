// The "Save to File" command shared by the console and the dump list.

#include <QString>
#include <string>

#include "base/Exception.h"
#include "files/WholeFile.h"
#include "mainwindow/MainWindow.h"
#include "widgets/Memo.h"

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
