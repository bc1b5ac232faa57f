#pragma once

#include <QString>
#include <QStringList>
#include <array>

// The adapter types in the order of the window's box. The server knows a type by its number,
// which is its position here plus 1.
constexpr std::array<const char *, 6> kAdapterTypeTexts = {
    "ccs->gbt", "gbt->chademo", "gbt->ccs", "ccs->chademo", "chademo->ccs", "chademo->gbt",
};

QStringList adapterTypeTexts();

bool isTypeNumber(int typeNumber);

// Empty for a number that names no type.
QString adapterTypeText(int typeNumber);
