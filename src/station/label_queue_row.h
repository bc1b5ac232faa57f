#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

// The labels scanned ahead, on one line that never asks for more width than it is given: the next
// ones in order, each a button that removes it, then "+N" for those that do not fit.
class LabelQueueRow : public QWidget {
    Q_OBJECT
public:
    explicit LabelQueueRow(QWidget *parent = nullptr);

    void setLabels(const QStringList &labels);
    // The buttons shown now, in the queue's order.
    QList<QPushButton *> shownButtons() const;
    QString moreText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void removeRequested(int position);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    QStringList labels_;
    QList<QPushButton *> buttons_;
    QLabel *more_;
    QHBoxLayout *layout_;
};
