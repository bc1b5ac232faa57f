#include "thread_verif.h"

void ThreadVerif::verif()
{
    transfer(kVerifyRules, QStringLiteral("Error in ThreadVerif: "), false);
}
