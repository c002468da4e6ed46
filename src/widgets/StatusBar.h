#pragma once

#include <QFrame>
#include <vector>

class QLabel;

// A status bar of panels of fixed widths, from the left, each showing one line
// of centred text; a panel of width 0 takes the room the others leave. Each panel is a label, so
// the accessibility interface reports its text as its name. A size grip sits at the right end.
class TStatusBar : public QFrame {
  public:
    TStatusBar(const std::vector<int>& widths, QWidget* parent = nullptr);

    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    // Both throw ERangeError for an index that names no panel.
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);
    QLabel* Panel(int index) const;

    // A passing note, shown over every panel but the first until HideNote: a
    // sentence does not fit one panel of the designed, narrow window, and the
    // panels under it keep their texts for when it goes. Plain text.
    void ShowNote(const QString& text);
    void HideNote();
    // The note showing, or empty.
    QString NoteText() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void PlaceNote();

    std::vector<QLabel*> FPanels;
    QLabel* FNote;
};
