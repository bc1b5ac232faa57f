#pragma once

#include "station/slot_state.h"

#include <QFrame>

class QLabel;
class QProgressBar;

// One slot of the grid: the port, its serial number and location, a progress bar and the state
// line, on the colour of its phase.
class SlotWidget : public QFrame {
    Q_OBJECT
public:
    explicit SlotWidget(QWidget *parent = nullptr);

    void showState(const SlotState &slot, Clock::Instant now);
    QString statusText() const;

private:
    QLabel *port_;
    QLabel *identity_;
    QProgressBar *progress_;
    QLabel *status_;
    QString colour_;
};
