#pragma once

#include <QColor>
#include <QLabel>

// A panel: a framed area with a background colour and a one-line caption, that
// can hold other controls. It is a label, so what it shows is also what the
// accessibility interface reports as its name. Click is emitted when the left
// button is pressed and released over the panel itself (not over a control on
// it).
class TPanel : public QLabel {
    Q_OBJECT

  public:
    explicit TPanel(const QString& caption = {}, QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);

    // The background; invalid until set, meaning the style's window colour.
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);

    // Room for the caption and for the controls its layout holds.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void Click();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QColor FColor;
    bool FPressed = false;
};
