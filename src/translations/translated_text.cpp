#include "translations/translated_text.h"

#include <QCoreApplication>
#include <deque>

namespace {

struct Entry {
    const char *context;
    const char *source;
    const char *disambiguation;
    QString text;
};

// A deque keeps every entry where it is, so the constants' references stay valid. The constants are
// initialised before main, in no known order: the registry exists from its first use.
std::deque<Entry> &entries()
{
    static std::deque<Entry> registry;
    return registry;
}

}  // namespace

const QString &translatedText(const char *context, const char *source, const char *disambiguation)
{
    entries().push_back({context, source, disambiguation, QString::fromUtf8(source)});
    return entries().back().text;
}

const QString &translatedText(const char *context, SourceText text)
{
    return translatedText(context, text.source, text.disambiguation);
}

void retranslateTexts()
{
    for (Entry &entry : entries())
        entry.text = QCoreApplication::translate(entry.context, entry.source, entry.disambiguation);
}
