/*
 * Lists the adapter type texts and turns a type number into its text.
 */
#include "firmware/adapter_types.h"

QStringList adapterTypeTexts()
{
    QStringList texts;
    for (const char *text : kAdapterTypeTexts)
        texts << QString::fromLatin1(text);
    return texts;
}

bool isTypeNumber(int typeNumber)
{
    return typeNumber >= 1 && typeNumber <= int(kAdapterTypeTexts.size());
}

QString adapterTypeText(int typeNumber)
{
    // The range is checked before indexing: type 6 reads entry 5, while 0 and 7 give an empty
    // string.
    return isTypeNumber(typeNumber) ? QString::fromLatin1(kAdapterTypeTexts[typeNumber - 1]) : QString();
}
