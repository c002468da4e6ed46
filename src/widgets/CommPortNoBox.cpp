#include "widgets/CommPortNoBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

#include "serial/PortDescription.h"
#include "serial/Registry.h"
#include "widgets/PlainToolTip.h"

namespace {

constexpr int DeviceRole = Qt::UserRole;
constexpr int DescriptionRole = Qt::UserRole + 1;

const char* const SerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Draws a port in the drop-down as its name followed by its device and what
// the system says the device is.
class PortItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        for (int role : {DeviceRole, DescriptionRole}) {
            const QString text = index.data(role).toString();
            if (!text.isEmpty()) {
                option->text += QStringLiteral("    ") + text;
            }
        }
    }
};

// Reads each port of the open SERIALCOMM key, in the registry's order, into
// add(name, device). Throws ERegistryException for a value that cannot be read.
template <typename Add>
void ReadPorts(const TRegistry& registry, Add add) {
    std::vector<std::string> names;
    registry.GetValueNames(names);
    for (const std::string& name : names) {
        add(QString::fromLocal8Bit(registry.ReadString(name)), QString::fromLocal8Bit(name));
    }
}

// Qt's own combo box interface on Linux reports the box's text as its name.
// This one names the box after its label (or an accessible name set on it),
// reports the text as its value, and hands the text interface of its line edit
// through, so a screen reader announces "Ports List" and reads "COM1".
class PortBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit PortBoxAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return Box()->currentText();
        }
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface && EditText() != nullptr) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << showMenuAction();
    }
    void doAction(const QString& actionName) override {
        if (actionName == showMenuAction()) {
            Box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    // The text interface, handed to the line edit's.
    void selection(int i, int* start, int* end) const override {
        EditText()->selection(i, start, end);
    }
    int selectionCount() const override { return EditText()->selectionCount(); }
    void addSelection(int start, int end) override { EditText()->addSelection(start, end); }
    void removeSelection(int i) override { EditText()->removeSelection(i); }
    void setSelection(int i, int start, int end) override {
        EditText()->setSelection(i, start, end);
    }
    int cursorPosition() const override { return EditText()->cursorPosition(); }
    void setCursorPosition(int position) override { EditText()->setCursorPosition(position); }
    QString text(int start, int end) const override { return EditText()->text(start, end); }
    int characterCount() const override { return EditText()->characterCount(); }
    QRect characterRect(int offset) const override { return EditText()->characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override {
        return EditText()->offsetAtPoint(point);
    }
    void scrollToSubstring(int start, int end) override {
        EditText()->scrollToSubstring(start, end);
    }
    QString attributes(int offset, int* start, int* end) const override {
        return EditText()->attributes(offset, start, end);
    }

  private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
    QAccessibleTextInterface* EditText() const {
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(Box()->lineEdit());
        return edit != nullptr ? edit->textInterface() : nullptr;
    }
};

QAccessibleInterface* PortBoxAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TCommPortNoBox") && object->isWidgetType()) {
        return new PortBoxAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

TCommPortNoBox::TCommPortNoBox(QWidget* parent) : QComboBox(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(PortBoxAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setItemDelegate(new PortItemDelegate(this));
}

void TCommPortNoBox::FillPortList() {
    TRegistry registry;
    registry.RootKey = HKEY_LOCAL_MACHINE;
    if (!registry.OpenKeyReadOnly(SerialCommKey)) {
        return;
    }
    TRegKeyInfo info;
    if (!registry.GetKeyInfo(info)) {
        setEditText(QStringLiteral("GET NG"));
        return;
    }
    ReadPorts(registry,
              [this](const QString& name, const QString& device) { AppendPort(name, device); });
    if (count() > 0) {
        setCurrentIndex(0);
    } else {
        setEditText(QString());
    }
}

bool TCommPortNoBox::TryFillPortList() {
    try {
        FillPortList();
        return true;
    } catch (...) {
        return false;
    }
}

bool TCommPortNoBox::RefreshPortList() {
    std::vector<std::pair<QString, QString>> ports;
    try {
        TRegistry registry;
        registry.RootKey = HKEY_LOCAL_MACHINE;
        TRegKeyInfo info;
        if (registry.OpenKeyReadOnly(SerialCommKey)) {
            if (!registry.GetKeyInfo(info)) {
                return false;
            }
            ReadPorts(registry, [&](const QString& name, const QString& device) {
                ports.emplace_back(name, device);
            });
        }
    } catch (const ERegistryException&) {
        return false;
    }
    const QString text = currentText();
    const QString chosen = currentIndex() >= 0 ? itemText(currentIndex()) : QString();
    clear();
    for (const auto& [name, device] : ports) {
        AppendPort(name, device);
    }
    setCurrentIndex(chosen.isEmpty() ? -1 : findText(chosen));
    setEditText(text);
    return true;
}

void TCommPortNoBox::showPopup() {
    RefreshPortList();
    QComboBox::showPopup();
}

// Adding the first item to an empty box makes Qt select it and show its text;
// the text is to change only when the whole list has been read.
void TCommPortNoBox::AppendPort(const QString& name, const QString& device) {
    const QString text = currentText();
    const QString description =
        QString::fromStdString(PortDescription::Of(device.toLocal8Bit().toStdString()));
    addItem(name);
    setItemData(count() - 1, device, DeviceRole);
    setItemData(count() - 1, description, DescriptionRole);
    setItemData(
        count() - 1,
        PlainToolTip(description.isEmpty() ? device : device + QStringLiteral("\n") + description),
        Qt::ToolTipRole);
    if (currentText() != text) {
        setEditText(text);
    }
}
