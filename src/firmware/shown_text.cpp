#include "firmware/shown_text.h"

QString shownText(const QString &serverText)
{
    QString shown;
    shown.reserve(serverText.size());
    for (const QChar character : serverText) {
        const char16_t code = character.unicode();
        // A tab moves nothing but the cursor along its line, and separates a trusted comment's fields.
        if (character.category() != QChar::Other_Control || character == QLatin1Char('\t'))
            shown += character;
        else if (code <= 0xff)
            shown += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u{%1}").arg(int(code), 4, 16, QLatin1Char('0'));
    }
    return shown;
}
