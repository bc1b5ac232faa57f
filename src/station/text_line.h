#pragma once

#include <QWidget>

// One line of plain text that keeps its height and never asks for more width than it is given: a
// text wider than the line is elided, and the whole text is its tooltip. It only repaints when the
// text changes, so a line that changes ten times a second does not lay the window out again.
class TextLine : public QWidget {
public:
    TextLine();

    // `whenNarrow` is what to show instead when the whole text does not fit: what must stay readable.
    void setText(const QString &text, const QString &whenNarrow = {});
    const QString &text() const { return text_; }
    QString shownText() const;
    // The tooltip shows `detail` when given, else the whole text.
    void setDetail(const QString &detail);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QString whenNarrow_;
    QString detail_;
};
