#include "app/eliding_label.h"

#include "install/box_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Drawn as plain text whatever it holds: a name that looks like markup stays as it is.
    setTextFormat(Qt::PlainText);
    setText(text);
}

void ElidingLabel::setText(const QString& text)
{
    QLabel::setText(text);
    setAccessibleName(text);
}

QString ElidingLabel::shown_text() const
{
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, room);
}

QSize ElidingLabel::sizeHint() const
{
    // Rounded up: a width rounded to the nearest pixel can be a fraction too narrow for the text.
    return size_around(static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))));
}

QSize ElidingLabel::minimumSizeHint() const
{
    return size_around(fontMetrics().horizontalAdvance(ellipsis));
}

QSize ElidingLabel::size_around(int text_width) const
{
    const QMargins frame = contentsMargins();
    const int padding = 2 * margin();
    return {text_width + frame.left() + frame.right() + padding,
            fontMetrics().height() + frame.top() + frame.bottom() + padding};
}

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}
