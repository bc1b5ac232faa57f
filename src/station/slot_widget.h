#pragma once

#include "station/slot_state.h"

#include <QFrame>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class TextLine;

// One slot of the grid: the port, what the system tells of the adapter, a progress bar, the
// result in large type with a shape besides its colour, and the state line with the reason.
// Compact, it is one row: the port, the result and the state line.
class SlotWidget : public QFrame {
    Q_OBJECT
public:
    explicit SlotWidget(QWidget *parent = nullptr);

    void showState(const SlotState &slot, Clock::Instant now);
    // Whether "Повторить" can run the slot now, when it shows; an unplugged adapter cannot run.
    void allowRetry(bool allowed);
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }
    QString statusText() const;
    // The state line as painted at the slot's width.
    QString shownStatusText() const;
    QString verdictText() const;
    QString identityText() const;
    // The identity as painted at the slot's width.
    QString shownIdentityText() const;
    QString portText() const;
    // The background colour of the slot's phase.
    const QString &colour() const { return colour_; }
    QPushButton *retryButton() const { return retry_; }
    // How wide a reason is in the slot's reason type, and how wide a compact row must be to give it
    // `reasonWidth` beside the port, the verdict and "Повторить".
    int reasonWidth(FinishReason reason) const;
    int compactWidthBeside(int reasonWidth) const;

signals:
    void retryClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showRetry();

    QBoxLayout *layout_;
    QLabel *port_;
    TextLine *identity_;
    QProgressBar *progress_;
    TextLine *verdict_;
    TextLine *status_;
    // A compact failed row's reason, wrapped.
    QLabel *reason_;
    QPushButton *retry_;
    QString colour_;
    QString statusText_;
    bool compact_ = false;
    bool retryAllowed_ = false;
    bool plugged_ = true;
};
