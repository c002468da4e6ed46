/*
 * Drives the main window as a user at the console would. The constructor makes the application,
 * moves into a temporary folder, shows the window and focuses the console. The key helpers build
 * QKeyEvents for the focus widget and offer presses to the shortcuts first. Receive feeds bytes
 * straight into the window's receive handling, and OpenPort attaches a pseudo-terminal and opens
 * it through the form's button handler.
 */
#include "support/ConsoleFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <vector>

#include "support/Await.h"
#include "support/TestApplication.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Memo.h"
#include "widgets/Panel.h"

// Qt's own hook for key events in tests (QtGui exports it; QTest uses it):
// offers the key to the shortcuts as the window system path does, and says
// whether a shortcut took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString& text = QString(),
                                               bool autorep = false, ushort count = 1);

namespace {

constexpr int kPort = 7;

// X11 key codes of the keys Type knows.
unsigned ScanCodeOf(char c) {
    // Unlisted characters get 0, the same code Press uses when none is given.
    switch (c) {
        case 'a':
            return 38;
        case 'b':
            return 56;
        case 'c':
            return 54;
        case 'd':
            return 40;
        case 'e':
            return 26;
        case 'z':
            return 52;
        default:
            return 0;
    }
}

}  // namespace

ConsoleFixture::ConsoleFixture() {
    // The application must exist before any widget, and the working folder changes before the
    // window is made, so the window's settings come from the empty folder.
    TestApplication();
    FPreviousDir = QDir::currentPath();
    QDir::setCurrent(FDir.path());
    FForm = std::make_unique<TForm1>();
    FForm->PageControl1->setCurrentIndex(0);
    FForm->show();
    FocusConsole();
}

void ConsoleFixture::FocusConsole() {
    FForm->activateWindow();
    FForm->Memo1->setFocus();
    // Activation and focus arrive through the event loop, so this waits for them instead of
    // checking at once.
    EXPECT_TRUE(Await([this] { return QApplication::focusWidget() == FForm->Memo1; }))
        << "the console did not get the focus";
}

ConsoleFixture::~ConsoleFixture() {
    // The window goes before the device it may hold open, and the folder is restored last, after
    // everything that uses it.
    FForm.reset();
    FDevice.reset();
    QDir::setCurrent(FPreviousDir);
}

PtyDevice& ConsoleFixture::OpenPort() {
    FDevice = std::make_unique<PtyDevice>(kPort, &FPorts);
    FForm->CommPortNoBox1->setCurrentText(QStringLiteral("COM%1").arg(kPort));
    FForm->TryPortOpenBtnClick(FForm->TryPortOpenBtn);
    EXPECT_TRUE(FForm->FPortOpened);
    return *FDevice;
}

void ConsoleFixture::Press(int key, const QString& text, unsigned scanCode,
                           Qt::KeyboardModifiers modifiers) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
    // When a shortcut claims the key, the press is not delivered to the widget.
    if (!qt_sendShortcutOverrideEvent(focus, press.timestamp(), key, modifiers, text)) {
        QApplication::sendEvent(focus, &press);
    }
}

void ConsoleFixture::Key(int key, const QString& text, unsigned scanCode,
                         Qt::KeyboardModifiers modifiers) {
    // Focus is read before the press, so the release goes to the same widget even if a shortcut
    // moves the focus.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    Press(key, text, scanCode, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, text);
    QApplication::sendEvent(focus, &release);
}

void ConsoleFixture::QueueKey(QEvent::Type type, int key, const QString& text, unsigned scanCode) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // postEvent takes ownership of the heap event and deletes it after delivery.
    QApplication::postEvent(focus, new QKeyEvent(type, key, Qt::NoModifier, scanCode, 0, 0, text));
}

void ConsoleFixture::Type(const std::string& text) {
    for (char c : text) {
        // Qt's codes of the other printable keys are their ASCII codes.
        const int key = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a')
                        : c == '\r'          ? static_cast<int>(Qt::Key_Return)
                                             : c;
        // For example 'c' gives Qt::Key_A + 2, that is Qt::Key_C, with text "c" and scan code 54;
        // '1' gives 49, which is Qt::Key_1, with scan code 0.
        Key(key, QString(QLatin1Char(c)), ScanCodeOf(c));
    }
}

void ConsoleFixture::Receive(const std::string& bytes) {
    FForm->ReceiveBlock(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                        static_cast<uint16_t>(bytes.size()));
}

std::string ConsoleFixture::Console() const {
    return FForm->Memo1->Text();
}

QString ConsoleFixture::Caption() const {
    return FForm->Panel1->Caption();
}
