#include "station/slot_widget.h"

#include "station/slot_text.h"
#include "station/station_texts.h"
#include "station/text_line.h"
#include "text/escaped_text.h"
#include "ui/window_styles.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {

// Fine enough for a smooth bar, whatever the image's size.
constexpr int kBarSteps = 1000;
// Readable from two metres on a 1366x768 screen.
constexpr int kVerdictPointSize = 26;
constexpr int kCompactVerdictPointSize = 18;
constexpr double kPortScale = 1.5;
constexpr double kStatusScale = 1.3;

constexpr qreal kCornerRadius = 6;

QString verdictFor(const SlotState &slot)
{
    switch (slot.phase) {
    case SlotPhase::Passed:
        return station_text::kVerdictPassed;
    case SlotPhase::Failed:
        return station_text::kVerdictFailed;
    case SlotPhase::Stopped:
        return station_text::kVerdictStopped;
    case SlotPhase::WaitingForLabel:
        return station_text::kScanLabel.arg(QFileInfo(slot.port).fileName());
    default:
        return {};
    }
}

void setPointSize(QWidget *widget, double size, bool bold)
{
    QFont font = widget->font();
    font.setPointSizeF(size);
    font.setBold(bold);
    widget->setFont(font);
}

}  // namespace

SlotWidget::SlotWidget(QWidget *parent)
    : QFrame(parent), layout_(new QBoxLayout(QBoxLayout::TopToBottom, this)), port_(new QLabel),
      identity_(new TextLine), progress_(new QProgressBar), verdict_(new TextLine), status_(new TextLine),
      reason_(new QLabel), retry_(new QPushButton(station_text::kRetry))
{
    const double base = font().pointSizeF();
    setPointSize(port_, base * kPortScale, true);
    setPointSize(verdict_, kVerdictPointSize, true);
    setPointSize(status_, base * kStatusScale, false);
    setPointSize(reason_, base * kStatusScale, false);
    progress_->setTextVisible(false);
    progress_->setRange(0, kBarSteps);
    // Labels and names come from outside: shown as they are, never as markup.
    for (QLabel *label : {port_, reason_})
        label->setTextFormat(Qt::PlainText);
    // A long name is cut rather than pushing the slot wider than its column; a waiting slot's
    // verdict, which names its port first, likewise.
    port_->setMinimumWidth(1);
    verdict_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A compact row's reason is read whole: it wraps rather than being cut or widening the slot.
    reason_->setWordWrap(true);
    reason_->hide();
    retry_->hide();
    // The labels take their colour from here; a style sheet would restyle the whole slot on every
    // change of colour, and 32 slots ending together would hold the window up.
    QPalette text = palette();
    text.setColor(QPalette::WindowText, QColor(style::kColourText));
    setPalette(text);
    connect(retry_, &QPushButton::clicked, this, &SlotWidget::retryClicked);
    // Never shorter than its lines, even beside a slot that shows fewer of them.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout_->setContentsMargins(8, 6, 8, 6);
    layout_->setSpacing(3);
    for (QWidget *widget : std::initializer_list<QWidget *>{port_, identity_, progress_, verdict_, status_, reason_})
        layout_->addWidget(widget);
    layout_->addWidget(retry_, 0, Qt::AlignRight);
}

void SlotWidget::setCompact(bool compact)
{
    if (compact == compact_)
        return;
    compact_ = compact;
    layout_->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout_->setSpacing(compact ? 10 : 3);
    layout_->setStretchFactor(status_, compact ? 1 : 0);
    layout_->setStretchFactor(reason_, compact ? 1 : 0);
    identity_->setVisible(!compact && !identity_->text().isEmpty());
    progress_->setVisible(!compact);
}

void SlotWidget::showState(const SlotState &slot, Clock::Instant now)
{
    // The device's own name reads from two metres; the whole path is one hover away.
    port_->setText(QFileInfo(slot.port).fileName());
    port_->setToolTip(slot.port);
    QStringList identity;
    if (!slot.label.isEmpty())
        identity << station_text::kLabelOnSlot.arg(slot.label);
    if (!slot.details.serialNumber.isEmpty())
        identity << station_text::kSerialNumber.arg(slot.details.serialNumber);
    for (const QString &part : {slot.details.manufacturer, slot.details.product, slot.details.location}) {
        if (!part.isEmpty())
            identity << part;
    }
    // A scanned label and the USB device's own descriptors come from outside: control characters escaped.
    identity_->setText(escapedControls(identity.join(QStringLiteral(" · ")), Tabs::Kept));
    identity_->setVisible(!compact_ && !identity.isEmpty());
    const qint64 done = slot.phase == SlotPhase::Passed ? slot.totalBytes : slot.bytesDone;
    progress_->setValue(slot.totalBytes > 0 ? int(std::min<qint64>(kBarSteps, done * kBarSteps / slot.totalBytes)) : 0);
    const QString verdict = verdictFor(slot);
    // A slot waiting for its label names its port before the request: smaller type, so that both fit.
    const bool waitingForLabel = slot.phase == SlotPhase::WaitingForLabel;
    const int verdictSize = compact_ || waitingForLabel ? kCompactVerdictPointSize : kVerdictPointSize;
    // Running slots are shown ten times a second: a font set each time would lay the grid out again.
    if (verdict_->font().pointSize() != verdictSize)
        setPointSize(verdict_, verdictSize, true);
    verdict_->setText(verdict);
    verdict_->setVisible(!verdict.isEmpty());
    statusText_ = slotStatusText(slot, now);
    // A compact row has its verdict beside it: the reason alone says the rest, on two lines where one
    // is too short. The name a unit reports is what the operator checks, so a narrow slot shows it
    // whole rather than its caption.
    const bool reasonAlone = compact_ && slot.phase == SlotPhase::Failed;
    reason_->setText(reasonAlone ? reasonText(slot.reason) : QString());
    reason_->setVisible(reasonAlone);
    status_->setVisible(!reasonAlone);
    if (!reasonAlone)
        status_->setText(statusText_, slot.phase == SlotPhase::Passed ? slot.name : QString());
    plugged_ = slot.plugged;
    retry_->setVisible(slot.phase == SlotPhase::Failed || slot.phase == SlotPhase::Stopped);
    showRetry();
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
    retryAllowed_ = allowed;
    showRetry();
}

void SlotWidget::showRetry()
{
    retry_->setEnabled(retryAllowed_ && plugged_);
    retry_->setToolTip(plugged_ ? QString() : station_text::kRetryUnplugged);
}

int SlotWidget::reasonWidth(FinishReason reason) const
{
    return reason_->fontMetrics().horizontalAdvance(reasonText(reason));
}

int SlotWidget::compactWidthBeside(int reasonWidth) const
{
    const QMargins margins = layout_->contentsMargins();
    int width = margins.left() + margins.right() + reasonWidth;
    for (QWidget *beside : std::initializer_list<QWidget *>{port_, verdict_, retry_})
        width += beside->sizeHint().width() + layout_->spacing();
    return width;
}

QString SlotWidget::statusText() const
{
    return statusText_;
}

QString SlotWidget::shownStatusText() const
{
    return reason_->isVisible() ? reason_->text() : status_->shownText();
}

QString SlotWidget::verdictText() const
{
    return verdict_->text();
}

QString SlotWidget::identityText() const
{
    return identity_->text();
}

QString SlotWidget::shownIdentityText() const
{
    return identity_->shownText();
}

QString SlotWidget::portText() const
{
    return port_->text();
}
