#include "text/escaped_text.h"

#include <algorithm>

bool isControl(QChar character)
{
    return character.category() == QChar::Other_Control;
}

QString escapedControls(const QString &outsideText, Tabs tabs)
{
    const auto escaped = [tabs](QChar character) {
        return isControl(character) && !(tabs == Tabs::Kept && character == QLatin1Char('\t'));
    };
    // Most text has none: it is shared as it is rather than copied a character at a time.
    if (std::none_of(outsideText.begin(), outsideText.end(), escaped))
        return outsideText;
    QString shown;
    shown.reserve(outsideText.size());
    for (const QChar character : outsideText) {
        const int code = character.unicode();
        if (!escaped(character))
            shown += character;
        else if (code <= 0xff)
            shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u{%1}").arg(code, 4, 16, QLatin1Char('0'));
    }
    return shown;
}
