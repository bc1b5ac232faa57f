/*
 * Prints the line as UTF-8; as a %s argument, its own percent signs print literally.
 */
#include "device/trace.h"

#include <cstdio>

void trace(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
