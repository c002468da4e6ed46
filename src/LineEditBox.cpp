/*
 * Keeps the global Form2 pointing at the live Character Edit Box window and clears it on
 * destruction.
 */
#include "LineEditBox.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    Form2 = this;
    setWindowTitle(QStringLiteral("Character Edit Box "));
}

TForm2::~TForm2() {
    if (Form2 == this) {
        Form2 = nullptr;
    }
}
