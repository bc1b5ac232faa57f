#pragma once

#include <QString>

// A raw pseudo-terminal pair. The slave stays open here as well, so the master never sees a
// hang-up when the host closes its port and opens it again for the next exchange.
class PseudoTerminal {
public:
    // Throws std::system_error when the system has no pseudo-terminal to give.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Non-blocking; -1 once closed.
    int master() const { return master_; }
    // The host then sees its port fail, and the slave's path disappears.
    void closeMaster();
    // The path the host opens, such as /dev/pts/5.
    const QString &slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};
