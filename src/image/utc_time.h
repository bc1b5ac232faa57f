#pragma once

#include <QDateTime>
#include <QString>

// The one form the signed files (manifests, roots) give a moment in, e.g. 2027-03-15T00:00:00Z, so that no
// two texts name the same moment and no time zone is left to guess.
QString utcText(const QDateTime &time);

// The moment `text` names in that form; invalid for any other text.
QDateTime utcTimeFromText(const QString &text);
