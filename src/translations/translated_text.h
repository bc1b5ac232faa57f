#pragma once

#include <QString>

// A text wrapped by QT_TRANSLATE_NOOP3: its source and what tells it apart from the same source
// meaning something else.
struct SourceText {
    const char *source;
    const char *disambiguation;
};

// A text of a table of constants (`inline const QString &kStart = translatedText(...)`), with its
// source wrapped in QT_TRANSLATE_NOOP so that lupdate finds it. The constant reads the source until
// retranslateTexts() gives it the installed language.
const QString &translatedText(const char *context, const char *source, const char *disambiguation = nullptr);
const QString &translatedText(const char *context, SourceText text);

// Gives every constant from translatedText() its text in the language installed now. Only while no
// other thread reads them: before the windows open.
void retranslateTexts();
