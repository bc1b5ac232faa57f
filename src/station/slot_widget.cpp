#include "station/slot_widget.h"

#include "station/slot_text.h"
#include "station/station_texts.h"
#include "ui/window_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Fine enough for a smooth bar, whatever the image's size.
constexpr int kBarSteps = 1000;
// Readable from two metres on a 1366x768 screen.
constexpr int kVerdictPointSize = 26;
constexpr double kStatusScale = 1.3;

constexpr qreal kCornerRadius = 6;

QString verdictFor(const SlotState &slot)
{
    if (slot.phase == SlotPhase::Passed)
        return station_text::kVerdictPassed;
    if (slot.phase != SlotPhase::Failed)
        return {};
    return slot.reason == FinishReason::Stopped ? station_text::kVerdictStopped : station_text::kVerdictFailed;
}

}  // namespace

SlotWidget::SlotWidget(QWidget *parent)
    : QFrame(parent), port_(new QLabel), identity_(new QLabel), progress_(new QProgressBar), verdict_(new QLabel),
      status_(new QLabel), retry_(new QPushButton(station_text::kRetry))
{
    QFont bold = port_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    port_->setFont(bold);
    QFont large = verdict_->font();
    large.setBold(true);
    large.setPointSize(kVerdictPointSize);
    verdict_->setFont(large);
    QFont status = status_->font();
    status.setPointSizeF(status.pointSizeF() * kStatusScale);
    status_->setFont(status);
    progress_->setTextVisible(false);
    progress_->setRange(0, kBarSteps);
    identity_->setWordWrap(true);
    status_->setWordWrap(true);
    retry_->hide();
    // The labels take their colour from here; a style sheet would restyle the whole slot on every
    // change of colour, and 32 slots ending together would hold the window up.
    QPalette text = palette();
    text.setColor(QPalette::WindowText, QColor(style::kColourText));
    setPalette(text);
    connect(retry_, &QPushButton::clicked, this, &SlotWidget::retryClicked);
    // Never shorter than its lines, even beside a slot that shows fewer of them.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(3);
    for (QWidget *widget : std::initializer_list<QWidget *>{port_, identity_, progress_, verdict_, status_})
        column->addWidget(widget);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(retry_);
    column->addLayout(buttonRow);
}

void SlotWidget::showState(const SlotState &slot, Clock::Instant now)
{
    port_->setText(slot.port);
    QStringList identity;
    if (!slot.label.isEmpty())
        identity << station_text::kLabelOnSlot.arg(slot.label);
    if (!slot.details.serialNumber.isEmpty())
        identity << station_text::kSerialNumber.arg(slot.details.serialNumber);
    for (const QString &part : {slot.details.manufacturer, slot.details.product, slot.details.location}) {
        if (!part.isEmpty())
            identity << part;
    }
    identity_->setText(identity.join(QStringLiteral(" · ")));
    identity_->setVisible(!identity.isEmpty());
    const qint64 done = slot.phase == SlotPhase::Passed ? slot.totalBytes : slot.bytesDone;
    progress_->setValue(slot.totalBytes > 0 ? int(std::min<qint64>(kBarSteps, done * kBarSteps / slot.totalBytes)) : 0);
    const QString verdict = verdictFor(slot);
    verdict_->setText(verdict);
    verdict_->setVisible(!verdict.isEmpty());
    status_->setText(slotStatusText(slot, now));
    retry_->setVisible(slot.phase == SlotPhase::Failed);
    const QString colour = slotColour(slot.phase);
    if (colour != colour_) {
        colour_ = colour;
        update();
    }
}

void SlotWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(colour_));
    painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
}

void SlotWidget::allowRetry(bool allowed)
{
    retry_->setEnabled(allowed);
}

QString SlotWidget::statusText() const
{
    return status_->text();
}

QString SlotWidget::verdictText() const
{
    return verdict_->text();
}

QString SlotWidget::identityText() const
{
    return identity_->text();
}
