#pragma once

#include <QStringList>

// The device a port name stands for. Two names of one adapter (a /dev/serial/by-id link beside
// /dev/ttyUSB0; COM5 and com5 on Windows) give the same identity, so that one adapter never gets
// two writers at once.
QString portIdentity(const QString &port);

// `ports` with every later name of an adapter already listed taken out.
QStringList distinctPorts(const QStringList &ports);
