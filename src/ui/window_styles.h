#pragma once

#include <QString>

namespace style {
// The colours of both windows: grey at rest, blue while busy, green for success, red for failure.
inline const QString kColourNeutral = QStringLiteral("#3e3e3e");
inline const QString kColourBusy = QStringLiteral("#3e3eae");
inline const QString kColourSuccess = QStringLiteral("#3eae3e");
inline const QString kColourFailed = QStringLiteral("#ae3e3e");
inline const QString kColourText = QStringLiteral("#fff");
// The station's amber: the operator has to act, but nothing failed (a stopped unit, a unit waiting for
// its label).
inline const QString kColourAttention = QStringLiteral("#9e6a12");

// The single-adapter window's style texts exactly as it has always set them; their spacing
// differs from one use to another.
inline const QString kButtonNeutral = QStringLiteral("QPushButton { background-color: #3e3e3e; color:#fff;}");
inline const QString kButtonBusy = QStringLiteral("QPushButton { background-color: #3e3eae; color:#fff;}");
inline const QString kButtonBusyPrepared = QStringLiteral("QPushButton { background-color: #3e3eae;color:#fff;}");
inline const QString kButtonSuccess = QStringLiteral("QPushButton { background-color: #3eae3e; color:#fff;}");
inline const QString kButtonFailed = QStringLiteral("QPushButton { background-color: #ae3e3e; color:#fff;}");
inline const QString kButtonCatalogueFailed = QStringLiteral("QPushButton { background-color: #ae3e3e;color:#fff;}");
inline const QString kButtonFirmwarePicked = QStringLiteral(" background-color: #3eAe3e; color:#fff;");
inline const QString kBoxNeutral = QStringLiteral("QComboBox { background-color: #3e3e3e;color:#fff;}");
inline const QString kBoxLoaded = QStringLiteral("QComboBox { background-color: #3eAe3e;color:#fff;}");
inline const QString kBoxFailed = QStringLiteral("QComboBox { background-color: #3e3eae;color:#fff;}");
inline const QString kBoxFirmwarePicked = QStringLiteral("background-color: #3e3e3e; color:#fff;");
// The firmware box's open list, set on the list itself so the box's own style never reaches it.
inline const QString kBoxList = QStringLiteral(
    "QAbstractItemView { background-color: #fff; color: #000; selection-background-color: #3e3eae; "
    "selection-color: #fff; }");
}  // namespace style
