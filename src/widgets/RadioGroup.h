#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A titled group of radio buttons, laid out in columns and filled column by
// column, of which at most one is selected.
//
// ItemIndex is the selected item, -1 for none. Click is emitted whenever the
// selection really changes, whether the user picked another item or the
// program called SetItemIndex, and never when it stays the same. Only the
// program can clear the selection; the user can only pick another item.
class TRadioGroup : public QGroupBox {
    Q_OBJECT

  public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns,
                QWidget* parent = nullptr);

    int ItemIndex() const { return FItemIndex; }
    // An index below -1 counts as -1 (no selection); one beyond the last item
    // selects the last item.
    void SetItemIndex(int index);

    int Count() const { return FItems.size(); }
    const QStringList& Items() const { return FItems; }
    QRadioButton* Button(int index) const;

  signals:
    void Click();

  private:
    void ButtonToggled(int id, bool checked);

    QStringList FItems;
    QButtonGroup* FGroup;
    int FItemIndex = -1;
};
