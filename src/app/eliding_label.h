#pragma once

#include <QLabel>

// A one-line label that never widens its window: it shows its whole text when it fits and
// shortens it in the middle ("…") otherwise, so an archive's long download name keeps the
// window on the screen. Its minimum size does not depend on the text; the whole text is its
// accessible name, so a screen reader still reads all of it.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(const QString& text, QWidget* parent = nullptr);

    // Hides QLabel::setText so that the accessible name follows the text.
    void setText(const QString& text);
    // The text as drawn at the label's present width.
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize size_around(int text_width) const;
};
