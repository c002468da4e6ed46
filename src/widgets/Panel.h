#pragma once

#include <QColor>
#include <QLabel>
#include <optional>

#include "widgets/CaptionGlyphs.h"

// A panel: a framed area with a background colour and a one-line caption, that
// can hold other controls. It is a label, so what it shows is also what the
// accessibility interface reports as its name. Click is emitted when the left
// button is pressed and released over the panel itself (not over a control on
// it).
//
// A caption aligned left beside controls (a layout's) ends where the first
// control begins: a new caption repaints the caption's part of the panel,
// not the controls, so a caption that follows every block a device sends
// costs a small paint. The panel still draws as it did; a caption longer
// than its part would be drawn beneath the controls but repainted only in
// its part.
//
// The panel draws a plain one-line caption of printable Latin-1 itself, from
// glyphs shaped once per font, to the same pixels the label would draw; the
// label draws any other caption, and a disabled panel or one with a style
// sheet, whose text the style may draw its own way.
class TPanel : public QLabel {
    Q_OBJECT

  public:
    explicit TPanel(const QString& caption = {}, QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);

    // The background; invalid until set, meaning the style's window colour.
    QColor Color() const { return FColor; }
    // An invalid colour sets the style's window colour again.
    void SetColor(const QColor& color);

    // Room for the caption and for the controls its layout holds.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void Click();

  protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Sets the label's contents (where its caption is drawn and what a new
    // caption repaints) to the part left of the controls.
    void KeepCaptionBesideControls();
    // What the contents margins add to a size hint.
    QSize MarginsSize() const;
    // Whether the label would draw the caption with the style's plain text
    // drawing, which the panel can do from its glyphs.
    bool CaptionIsPlainText() const;
    // Where the label draws its caption.
    QRect CaptionRect() const;

    QColor FColor;
    bool FPressed = false;
    std::optional<CaptionGlyphs> FGlyphs;
};
