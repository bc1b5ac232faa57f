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

// The reasons run from 0 without gaps; the table beside finishReasonTexts() fails to compile until
// this follows a new one.
inline constexpr int kFinishReasonCount = 9;

// A text of the windows as QT_TRANSLATE_NOOP3 gives it: the Russian source of its translation in the
// "station_text" context, and what tells it apart from the same source meaning something else.
struct WindowText {
    const char *source;
    const char *disambiguation;
};

// Every form of one reason's name.
struct FinishReasonTexts {
    // The word in JSON events, journal lines, summaries and records' results: "no answer".
    const char *word;
    // The reason in English, the same whatever language a window speaks: "no answer".
    const char *english;
    // The windows' words, translated where they are shown.
    WindowText window;
};

const FinishReasonTexts &finishReasonTexts(FinishReason reason);

// The reason's word.
QString finishReasonText(FinishReason reason);
