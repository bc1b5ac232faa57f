/*
 * Runs one verification, with the signature check and the summary trace off.
 */
#include "device/thread_verif.h"

void ThreadVerif::verif()
{
    transfer(kVerifyRules, QStringLiteral("verify"), QStringLiteral("Error in ThreadVerif: "), false);
}
