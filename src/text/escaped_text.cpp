#include "text/escaped_text.h"

bool isControl(QChar character)
{
    return character.category() == QChar::Other_Control;
}

QString escapedControls(const QString &outsideText, Tabs tabs)
{
    QString shown;
    shown.reserve(outsideText.size());
    for (const QChar character : outsideText) {
        const int code = character.unicode();
        if (!isControl(character) || (tabs == Tabs::Kept && character == QLatin1Char('\t')))
            shown += character;
        else if (code <= 0xff)
            shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u{%1}").arg(code, 4, 16, QLatin1Char('0'));
    }
    return shown;
}
