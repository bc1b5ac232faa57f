/*
 * Rebuilds one button per queued label whenever the list is set, then shows as many from the front
 * as the width allows and counts the rest in a trailing text. Setting labels and resizing both end
 * in arrange(), which only changes visibility and never the list. A click just reports the
 * position; the owner changes the queue and sets the labels anew.
 */
#include "station/label_queue_row.h"

#include "station/station_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Enough to tell two labels apart; the whole label is in the tooltip.
constexpr int kLabelButtonTextWidth = 160;
// Used by the layout and by the width sums in arrange(), which must agree.
constexpr int kSpacing = 6;

}  // namespace

LabelQueueRow::LabelQueueRow(QWidget *parent) : QWidget(parent), more_(new QLabel), layout_(new QHBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kSpacing);
    more_->setTextFormat(Qt::PlainText);
    layout_->addWidget(more_);
    layout_->addStretch(1);
    more_->hide();
    // Whatever is queued, the row takes the width left to it and no more.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void LabelQueueRow::setLabels(const QStringList &labels)
{
    labels_ = labels;
    // Deletes the buttons at once, which also takes them out of the layout; a button still
    // handling its click must not get here.
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int position = 0; position < labels_.size(); ++position) {
        auto *button = new QPushButton;
        button->setFont(font());
        const QString shown = fontMetrics().elidedText(labels_[position], Qt::ElideRight, kLabelButtonTextWidth);
        button->setText(station_text::kLabelRemove.arg(shown));
        button->setToolTip(station_text::kLabelRemoveTip + QLatin1Char('\n') + labels_[position]);
        button->setFocusPolicy(Qt::NoFocus);
        // Queued for a deferred removal: the button goes while its own click is handled.
        connect(button, &QPushButton::clicked, this,
                [this, position] { QTimer::singleShot(0, this, [this, position] { emit removeRequested(position); }); });
        // Inserting at the label's own position keeps the buttons ahead of the count and the
        // stretch.
        layout_->insertWidget(position, button);
        buttons_ << button;
    }
    arrange();
}

QList<QPushButton *> LabelQueueRow::shownButtons() const
{
    QList<QPushButton *> shown;
    for (QPushButton *button : buttons_) {
        // isHidden() rather than isVisible(), which is false for every button until the window
        // itself is shown.
        if (!button->isHidden())
            shown << button;
    }
    return shown;
}

QString LabelQueueRow::moreText() const
{
    return more_->isHidden() ? QString() : more_->text();
}

QSize LabelQueueRow::sizeHint() const
{
    // No width is asked for, so a long queue cannot widen the window.
    return {0, QWidget::sizeHint().height()};
}

QSize LabelQueueRow::minimumSizeHint() const
{
    return {0, QWidget::minimumSizeHint().height()};
}

void LabelQueueRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void LabelQueueRow::arrange()
{
    // Room for the count is kept as long as labels would remain after this button. With width 300,
    // three buttons of 100 and a count of 20, the second needs 212 + 26 and fits; the third needs
    // 318 and does not, so two show with a count of 1.
    int used = 0;
    int shown = 0;
    for (; shown < buttons_.size(); ++shown) {
        const int left = int(buttons_.size()) - shown - 1;
        const int moreWidth = left > 0 ? fontMetrics().horizontalAdvance(station_text::kLabelsMore.arg(left)) + kSpacing : 0;
        const int next = used + buttons_[shown]->sizeHint().width() + kSpacing;
        if (next + moreWidth > width())
            break;
        used = next;
    }
    for (int position = 0; position < buttons_.size(); ++position)
        buttons_[position]->setVisible(position < shown);
    const int hidden = int(buttons_.size()) - shown;
    more_->setText(station_text::kLabelsMore.arg(hidden));
    more_->setToolTip(labels_.mid(shown).join(QLatin1Char('\n')));
    more_->setVisible(hidden > 0);
}
