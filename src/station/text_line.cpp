#include "station/text_line.h"

#include <QPainter>

TextLine::TextLine()
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TextLine::setText(const QString &text, const QString &whenNarrow)
{
    if (text == text_ && whenNarrow == whenNarrow_)
        return;
    text_ = text;
    whenNarrow_ = whenNarrow;
    setToolTip(detail_.isEmpty() ? text : detail_);
    update();
}

void TextLine::setDetail(const QString &detail)
{
    detail_ = detail;
    setToolTip(detail_.isEmpty() ? text_ : detail_);
}

QString TextLine::shownText() const
{
    const bool fits = fontMetrics().horizontalAdvance(text_) <= width();
    return fontMetrics().elidedText(fits || whenNarrow_.isEmpty() ? text_ : whenNarrow_, Qt::ElideRight, width());
}

QSize TextLine::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize TextLine::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void TextLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
