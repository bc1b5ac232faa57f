#include "firmware/shown_text.h"

#include "text/escaped_text.h"

// A tab separates a trusted comment's fields.
QString shownText(const QString &serverText)
{
    return escapedControls(serverText, Tabs::Kept);
}
