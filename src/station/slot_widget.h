#pragma once

#include "station/slot_state.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

// One slot of the grid: the port, what the system tells of the adapter, a progress bar, the
// result in large type with a shape besides its colour, and the state line with the reason.
class SlotWidget : public QFrame {
    Q_OBJECT
public:
    explicit SlotWidget(QWidget *parent = nullptr);

    void showState(const SlotState &slot, Clock::Instant now);
    // Whether "Повторить" can run the slot now, when it shows.
    void allowRetry(bool allowed);
    QString statusText() const;
    QString verdictText() const;
    QString identityText() const;
    // The background colour of the slot's phase.
    const QString &colour() const { return colour_; }
    QPushButton *retryButton() const { return retry_; }

signals:
    void retryClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *port_;
    QLabel *identity_;
    QProgressBar *progress_;
    QLabel *verdict_;
    QLabel *status_;
    QPushButton *retry_;
    QString colour_;
};
