#pragma once

#include <QString>
#include <QStringList>

// What the publications share: progress on standard output, the minisign tool, and files moved into a served
// folder in one step each.

void say(const QString &text);

// Signs each of `files` with the minisign secret key `secretKey`, writing FILE.minisig beside it; the tool runs
// as a child on this program's terminal, so it can ask for the key's password (once for all files). Returns
// why it could not, empty on success.
QString signWithTool(const QString &secretKey, const QStringList &files);

// Replaces `to` with `from` in one step. Returns an error text, empty on success.
QString moveIntoPlace(const QString &from, const QString &to);
