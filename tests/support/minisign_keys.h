#pragma once

#include "support/command_tool.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A key pair made by the real minisign tool in a temporary folder, and signatures made with it, so that
// the fixtures are whatever the vendor's tool writes today.
class MinisignKeys {
public:

    MinisignKeys()
    {
        if (run({"-G", "-W", "-p", publicKeyPath(), "-s", secretKeyPath()})) {
            QFile file(publicKeyPath());
            file.open(QIODevice::ReadOnly);
            const QList<QByteArray> lines = file.readAll().split('\n');
            if (lines.size() >= 2)
                publicKey_ = QString::fromLatin1(lines[1].trimmed());
        }
    }

    // Empty when the tool failed.
    QString publicKey() const { return publicKey_; }
    QString error() const { return error_; }
    // Without a password, so the tool never asks for one.
    QString secretKeyPath() const { return dir_.filePath(QStringLiteral("key.sec")); }

    // The .minisig file the tool writes for `image` saved as `fileName`; `legacy` makes an "Ed" signature
    // over the file itself, and an empty trusted comment leaves the tool's own.
    QByteArray sign(const QByteArray &image, const QString &fileName, bool legacy = false,
                    const QString &trustedComment = {})
    {
        const QString imagePath = dir_.filePath(fileName);
        QFile file(imagePath);
        file.open(QIODevice::WriteOnly);
        file.write(image);
        file.close();
        QStringList arguments{"-S", "-s", secretKeyPath(), "-m", imagePath};
        if (legacy)
            arguments << "-l";
        if (!trustedComment.isEmpty())
            arguments << "-t" << trustedComment;
        QByteArray signature;
        if (run(arguments)) {
            QFile signatureFile(imagePath + ".minisig");
            signatureFile.open(QIODevice::ReadOnly);
            signature = signatureFile.readAll();
            signatureFile.remove();
        }
        QFile::remove(imagePath);
        return signature;
    }

private:
    QString publicKeyPath() const { return dir_.filePath(QStringLiteral("key.pub")); }

    bool run(const QStringList &arguments)
    {
        return runTool(QStringLiteral("minisign"), arguments, dir_.path(), error_);
    }

    QTemporaryDir dir_;
    QString publicKey_;
    QString error_;
};
