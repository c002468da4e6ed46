/*
 * Builds a titled grid of radio buttons from a list of items and keeps FItemIndex in step with the
 * checked button. Each button is added to a QButtonGroup with its item index as its id, so the
 * group's idToggled signal carries item indexes straight to ButtonToggled. ButtonToggled records
 * the new selection and emits Click for picks made by the user and for picks made through
 * SetItemIndex. SetItemIndex handles clearing itself, because no button becomes checked then and
 * so no toggle arrives.
 */
#include "widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), FItems(items), FGroup(new QButtonGroup(this)) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setVerticalSpacing(2);
    // Items per column, rounded up so every item finds a row: 7 items in 3 columns gives 3 per
    // column, so item 4 goes to row 1 of column 1 and item 6 to row 0 of column 2.
    const int perColumn = (items.size() + columns - 1) / std::max(columns, 1);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // The id is the item index, so the ids the group reports are the indexes that FItemIndex
        // holds.
        FGroup->addButton(button, i);
        layout->addWidget(button, i % perColumn, i / perColumn);
    }
    connect(FGroup, &QButtonGroup::idToggled, this, &TRadioGroup::ButtonToggled);
}

QRadioButton* TRadioGroup::Button(int index) const {
    return qobject_cast<QRadioButton*>(FGroup->button(index));
}

void TRadioGroup::SetItemIndex(int index) {
    // If index is -1 but FItemIndex is already -1, the early return below catches it, so the
    // clearing path only runs while some button is checked.
    index = std::clamp(index, -1, static_cast<int>(FItems.size()) - 1);
    if (index == FItemIndex) {
        return;
    }
    if (index >= 0) {
        // Checking the button emits idToggled, which records it and clicks.
        FGroup->button(index)->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its last checked button.
    FGroup->setExclusive(false);
    // FItemIndex is at least 0 here: index is -1 and differs from FItemIndex.
    FGroup->button(FItemIndex)->setChecked(false);
    FGroup->setExclusive(true);
    FItemIndex = -1;
    emit Click();
}

// An exclusive group unchecks the old button and checks the new one, so each pick arrives as two
// toggles; only the one that checks a button other than the recorded one counts.
void TRadioGroup::ButtonToggled(int id, bool checked) {
    if (!checked || id == FItemIndex) {
        return;
    }
    FItemIndex = id;
    emit Click();
}
