// The console's character set and "Wrap Long Lines": the menu items, the
// port page's choice, and what follows a change.

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>

#include "app/EventHandler.h"
#include "find/FilterView.h"
#include "mainwindow/MainWindow.h"
#include "terminal/TerminalView.h"
#include "widgets/CharsetCodec.h"
#include "widgets/Memo.h"

namespace {

// CharsetName gives a string_view, which need not end in a null, so its length is passed along
// with the pointer.
QString NameOf(Charset set) {
    const std::string_view name = CharsetName(set);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

// Each menu item and each Charset_Box entry is added in kCharsets order, so position i in
// CharsetActions and in the box both stand for kCharsets[i]; SetConsoleCharset and the box's
// handler rely on that. BuildMenus calls this last because it needs PopupMenu_Memo1,
// BackspaceDel1, Charset_Box and the console page's views.
void TForm1::BuildCharsetControls() {
    CharsetMenu1 = new QMenu(QStringLiteral("Character Set"), PopupMenu_Memo1);
    CharsetMenu1->setToolTipsVisible(true);
    auto* group = new QActionGroup(CharsetMenu1);
    for (const Charset set : kCharsets) {
        QAction* item = CharsetMenu1->addAction(NameOf(set));
        item->setCheckable(true);
        item->setActionGroup(group);
        item->setToolTip(
            QStringLiteral("How the device's bytes are read and what is typed is "
                           "sent as"));
        // A set without a codec is still added, only greyed, so the positions stay aligned with
        // kCharsets.
        if (!CharsetAvailable(set)) {
            item->setEnabled(false);
            item->setToolTip(item->toolTip() +
                             QStringLiteral("\nGreyed: this build's Qt has no codec for it"));
        }
        CharsetActions.push_back(item);
        ConnectHandler(item, &QAction::triggered, this, [this, set] { SetConsoleCharset(set); });
    }
    // Puts the submenu just above "Backspace Sends DEL".
    PopupMenu_Memo1->insertMenu(BackspaceDel1, CharsetMenu1);

    WrapLines1 = new QAction(QStringLiteral("Wrap Long Lines"), PopupMenu_Memo1);
    WrapLines1->setCheckable(true);
    WrapLines1->setToolTip(
        QStringLiteral("Long lines go on in the next rows, at the console's "
                       "width, instead of past its right edge"));
    PopupMenu_Memo1->insertAction(BackspaceDel1, WrapLines1);
    // toggled fires on every change of the check state, including a setChecked from code, so Memo1
    // follows either way.
    ConnectHandler(WrapLines1, &QAction::toggled, this, [this] { WrapLines1Click(WrapLines1); });

    for (const Charset set : kCharsets) {
        Charset_Box->addItem(NameOf(set));
    }
    // activated fires only on the user's choice, not on SetConsoleCharset's setCurrentIndex, so
    // the two do not call each other in a loop. The bounds check covers index -1 for an empty box.
    ConnectHandler(Charset_Box, &QComboBox::activated, this, [this] {
        const int index = Charset_Box->currentIndex();
        if (index >= 0 && static_cast<size_t>(index) < kCharsets.size()) {
            SetConsoleCharset(kCharsets[static_cast<size_t>(index)]);
        }
    });
    // The terminal's text is ours, in UTF-8, whatever the device's set.
    TerminalText1->SetCharset(Charset::Utf8);
    FilterView3->SetCharset(Charset::Utf8);
    // Applies the charset held before the build, so one item and the box's entry are checked from
    // the start.
    SetConsoleCharset(FCharset);
}

// Terminal1 takes the device's set while its text copy stays in UTF-8. Checking one action of the
// exclusive group unchecks the others.
void TForm1::SetConsoleCharset(Charset Set) {
    FCharset = Set;
    Memo1->SetCharset(Set);
    FilterView1->SetCharset(Set);
    Terminal1->SetCharset(Set);
    for (size_t i = 0; i < kCharsets.size(); ++i) {
        if (kCharsets[i] == Set) {
            CharsetActions[i]->setChecked(true);
            Charset_Box->setCurrentIndex(static_cast<int>(i));
        }
    }
}

// When the chosen set cannot encode a character, refused holds its position in Text. The message
// is shown, Bytes is left as it was, and false is returned, so the caller sends nothing.
bool TForm1::EncodeForSending(const QString& Text, std::string& Bytes) const {
    const EncodedText encoded = EncodeText(FCharset, Text);
    if (encoded.refused >= 0) {
        ShowMessage(RefusedMessage(FCharset, Text, encoded.refused));
        return false;
    }
    Bytes = encoded.bytes;
    return true;
}

void TForm1::WrapLines1Click(QObject* /*Sender*/) {
    Memo1->SetWordWrap(WrapLines1->isChecked());
}
