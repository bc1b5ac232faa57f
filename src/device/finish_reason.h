#pragma once

#include <QString>

// Why a transfer ended, in words a technician and a script can both act on; the finish code
// stays what it always was.
enum class FinishReason {
    Ok,
    NoAnswer,          // the handshake's limit ran out
    StoppedAnswering,  // a packet went unanswered past its limit
    Refused,           // the adapter answered but refused a packet until its limit: wrong image or type
    Differs,           // the verification refused a packet until its limit
    PortLost,          // the port failed while open
    CannotOpen,        // the port could not be opened
    Image,             // the image is unreadable, empty or too large
    Stopped,           // stopped by the user or a closed output
};

// The word that names the reason in JSON events, journal lines and summaries.
QString finishReasonText(FinishReason reason);
