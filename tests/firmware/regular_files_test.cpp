#include "firmware/accepted_serials.h"
#include "firmware/stored_image.h"
#include "image/image_signature.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Never parsed: the file is refused before any key is needed.
const QString kSomeKey = QStringLiteral("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");
const QByteArray kKeyId = "0123456789abcdef";
constexpr int kType = 1;
// Far beyond a refusal at once, on a machine of any speed.
constexpr std::chrono::seconds kHangBound{20};

enum class Place { ImageSignature, KeptManifest, ManifestOption };

}  // namespace

Q_DECLARE_METATYPE(Place)

// A FIFO stands where a regular file is expected: it is refused at once, by name, and nothing waits for a
// writer that never comes.
class RegularFilesTest : public QObject {
    Q_OBJECT
private slots:
    void fifoInPlaceOfAFile_refusedAtOnceWithItsName_data();
    void fifoInPlaceOfAFile_refusedAtOnceWithItsName();
};

void RegularFilesTest::fifoInPlaceOfAFile_refusedAtOnceWithItsName_data()
{
    QTest::addColumn<Place>("place");
    QTest::newRow("the signature beside an image") << Place::ImageSignature;
    QTest::newRow("the kept manifest") << Place::KeptManifest;
    QTest::newRow("the manifest given to check an image") << Place::ManifestOption;
}

void RegularFilesTest::fifoInPlaceOfAFile_refusedAtOnceWithItsName()
{
    QFETCH(Place, place);
    QTemporaryDir folder;
    const QString image = folder.filePath(QStringLiteral("upfile.bin"));
    const QString store = folder.filePath(QStringLiteral("accepted.json"));
    const QString manifest = folder.filePath(QStringLiteral("manifest.json"));
    QString fifo;
    switch (place) {
    case Place::ImageSignature:
        fifo = signatureFilePath(image);
        break;
    case Place::KeptManifest: {
        QCOMPARE(keepAcceptedManifest(store, kKeyId, kType, "manifest", "signature"), QString());
        const QDir kept(QFileInfo(store).dir().filePath(QStringLiteral("accepted-manifests")));
        const QStringList manifests = kept.entryList({QStringLiteral("*.json")}, QDir::Files);
        QCOMPARE(manifests.size(), 1);
        fifo = kept.filePath(manifests.first());
        QVERIFY(QFile::remove(fifo));
        break;
    }
    case Place::ManifestOption:
        fifo = manifest;
        break;
    }
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    auto refusal = std::async(std::launch::async, [&]() -> QString {
        switch (place) {
        case Place::ImageSignature:
            return imageSignatureProblem("image", image, singleKeyRoots(kSomeKey));
        case Place::KeptManifest:
            return keptManifest(store, kKeyId, kType).error;
        case Place::ManifestOption:
            return storedImageTypeProblem("image", image, {kType, manifest}, singleKeyRoots(kSomeKey),
                                          QDateTime::currentDateTimeUtc())
                .detail;
        }
        return {};
    });
    if (refusal.wait_for(kHangBound) != std::future_status::ready) {
        // A writer that comes and goes releases the waiting read, so the test can end and say so.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        refusal.wait();
        QFAIL("the read waited on the FIFO");
    }
    const QString error = refusal.get();
    QVERIFY2(error.contains(QDir::toNativeSeparators(fifo)) && error.contains("not a regular file"),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(RegularFilesTest)
#include "regular_files_test.moc"
