/*
 * Builds a small certificate authority with the openssl tool, so that TLS tests can meet one
 * acceptable server certificate and several kinds of unacceptable ones. The constructor writes the
 * configuration and then runs the commands in order, each using files that earlier ones left in
 * the temporary folder. A test checks isValid() first and then passes the file paths on; the files
 * last as long as the object does.
 */
#pragma once

#include "support/command_tool.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A test CA, a second CA nobody trusts, and server certificates made with the openssl tool at test time:
// one for 127.0.0.1, one for another host name, and one for 127.0.0.1 that expired long ago.
class TestCertificates {
public:

    TestCertificates()
    {
        writeConfig();
        // -nodes leaves the private keys unencrypted, so openssl does not stop to ask for a
        // password.
        const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
        const QStringList selfSignedCa{"req", "-config", kConfig, "-x509", "-days", "2", "-extensions", "ca_cert"};
        const QStringList byCa{"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-days", "2",
                               "-extfile", kConfig};
        // The && chain stops at the first command that fails, and ok_ is true when all six have
        // succeeded. The order matters: ca.pem and server.csr must exist before anything can be
        // signed. The second CA signs none of the server certificates, so a client that trusts it
        // alone has to refuse them.
        ok_ = run(selfSignedCa + newKey
                  + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Quelvar test CA"})
            && run(selfSignedCa + newKey
                   + QStringList{"-keyout", "other.key", "-out", "other-ca.pem", "-subj", "/CN=Other CA"})
            && run(QStringList{"req", "-config", kConfig, "-new"} + newKey
                   + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"})
            && run(byCa + QStringList{"-set_serial", "1", "-extensions", "loopback", "-out", "loopback.pem"})
            && run(byCa + QStringList{"-set_serial", "2", "-extensions", "elsewhere", "-out", "elsewhere.pem"})
            // x509 -days cannot reach into the past; the ca command takes any validity.
            && run({"ca", "-config", kConfig, "-batch", "-notext", "-cert", "ca.pem", "-keyfile", "ca.key", "-in",
                    "server.csr", "-out", "expired.pem", "-startdate", "20200101000000Z", "-enddate",
                    "20200102000000Z", "-extensions", "loopback"});
    }

    bool isValid() const { return ok_; }
    QString error() const { return error_; }
    QString path(const QString &name) const { return dir_.filePath(name); }
    QString caFile() const { return path("ca.pem"); }
    QString otherCaFile() const { return path("other-ca.pem"); }
    QString serverKey() const { return path("server.key"); }
    QString loopbackCertificate() const { return path("loopback.pem"); }
    QString otherHostCertificate() const { return path("elsewhere.pem"); }
    QString expiredCertificate() const { return path("expired.pem"); }

private:
    // Given to openssl without a folder, as are the other file names, so the tool has to work in
    // the same folder that path() resolves to.
    static constexpr char kConfig[] = "test.cnf";

    void writeConfig()
    {
        QFile config(path(kConfig));
        config.open(QIODevice::WriteOnly);
        config.write("[ req ]\ndistinguished_name = subject\nprompt = no\n[ subject ]\nCN = quelvar test\n"
                     "[ ca_cert ]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
                     "subjectKeyIdentifier = hash\n"
                     "[ loopback ]\nbasicConstraints = CA:FALSE\nsubjectAltName = IP:127.0.0.1, DNS:localhost\n"
                     "extendedKeyUsage = serverAuth\n"
                     "[ elsewhere ]\nbasicConstraints = CA:FALSE\nsubjectAltName = DNS:elsewhere.invalid\n"
                     "extendedKeyUsage = serverAuth\n"
                     "[ ca ]\ndefault_ca = test_ca\n"
                     "[ test_ca ]\ndatabase = index.txt\nserial = serial\nnew_certs_dir = .\ndefault_md = sha256\n"
                     "policy = any_subject\nunique_subject = no\n"
                     "[ any_subject ]\ncommonName = supplied\n");
        // The ca command, unlike x509 -req, keeps a database and refuses to run without the file,
        // though an empty one will do.
        QFile(path("index.txt")).open(QIODevice::WriteOnly);
        QFile serial(path("serial"));
        serial.open(QIODevice::WriteOnly);
        // Read by the ca command as the next serial number, in hexadecimal; 1 and 2 are given to
        // the other two certificates by -set_serial.
        serial.write("03\n");
    }

    bool run(const QStringList &arguments)
    {
        return runTool(QStringLiteral("openssl"), arguments, dir_.path(), error_);
    }

    QTemporaryDir dir_;
    bool ok_ = false;
    QString error_;
};
