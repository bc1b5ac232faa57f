#include "station/slot_widget.h"

#include "station/slot_text.h"
#include "station/station_texts.h"
#include "ui/window_styles.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Fine enough for a smooth bar, whatever the image's size.
constexpr int kBarSteps = 1000;

const QString kSlotStyle = QStringLiteral("SlotWidget { background-color: %1; border-radius: 6px; }"
                                          " QLabel { color: %2; }");

}  // namespace

SlotWidget::SlotWidget(QWidget *parent)
    : QFrame(parent), port_(new QLabel), identity_(new QLabel), progress_(new QProgressBar), status_(new QLabel)
{
    QFont bold = port_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    port_->setFont(bold);
    progress_->setTextVisible(false);
    progress_->setRange(0, kBarSteps);
    // As tall as its lines, so that the grid stays compact and sixteen slots fit one screen.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    status_->setWordWrap(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(3);
    for (QWidget *widget : std::initializer_list<QWidget *>{port_, identity_, progress_, status_})
        column->addWidget(widget);
}

void SlotWidget::showState(const SlotState &slot, Clock::Instant now)
{
    port_->setText(slot.port);
    QStringList identity;
    if (!slot.serialNumber.isEmpty())
        identity << station_text::kSerialNumber.arg(slot.serialNumber);
    if (!slot.location.isEmpty())
        identity << slot.location;
    identity_->setText(identity.join(QStringLiteral(" · ")));
    identity_->setVisible(!identity.isEmpty());
    const qint64 done = slot.phase == SlotPhase::Passed ? slot.totalBytes : slot.bytesDone;
    progress_->setValue(slot.totalBytes > 0 ? int(std::min<qint64>(kBarSteps, done * kBarSteps / slot.totalBytes)) : 0);
    status_->setText(slotStatusText(slot, now));
    const QString colour = slotColour(slot.phase);
    if (colour != colour_) {
        colour_ = colour;
        setStyleSheet(kSlotStyle.arg(colour, style::kColourText));
    }
}

QString SlotWidget::statusText() const
{
    return status_->text();
}
