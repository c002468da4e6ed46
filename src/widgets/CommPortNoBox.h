#pragma once

#include <QComboBox>

// The port list box: an editable drop-down list that fills itself with the
// serial ports the registry reports (HKEY_LOCAL_MACHINE
// "HARDWARE\DEVICEMAP\SERIALCOMM": each value's data is a port name such as
// "COM1", its name the device). The user may also type any text.
//
// The box's text is only ever a port name or what was typed; the drop-down
// shows each port's device beside its name, and what the system says the
// device is (a USB adapter's maker and product) where it says anything.
// Opening the drop-down reads the list anew, so a port plugged in after
// start-up is there; the text and the chosen port stay. Typing neither completes from
// the list nor adds an item. The accessibility interface names the box after the label whose buddy
// it is and exposes its text through the text interface.
class TCommPortNoBox : public QComboBox {
    Q_OBJECT

  public:
    explicit TCommPortNoBox(QWidget* parent = nullptr);

    // Appends the port names to the items, in the registry's order, and sets
    // the text to item 0 (empty when there are no items). Items are appended
    // to those already there. When the key does not exist, nothing changes;
    // when its information cannot be read, the text becomes "GET NG". A value
    // that cannot be read throws ERegistryException: the items appended so far
    // stay and the text is left as it was.
    void FillPortList();
    // FillPortList; false when it threw. The error is dropped, not shown.
    bool TryFillPortList();
    // Replaces the items with the ports the registry reports now (none when
    // the key does not exist), keeping the text and the chosen port (when
    // it is still listed). When the key's information or a value cannot be
    // read the items stay as they were and the result is false.
    bool RefreshPortList();

    // Refreshes the list, then shows it.
    void showPopup() override;

  private:
    void AppendPort(const QString& name, const QString& device);
};
