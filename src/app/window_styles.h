#pragma once

#include <QString>

// Style texts exactly as the window has always set them; their spacing differs from one use to another.
namespace style {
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
