#pragma once

#include <QIcon>

// The icon beside the program when it runs from its unpacked folder, else the one installed with it.
QIcon programIcon();
