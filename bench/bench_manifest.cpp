// Parse time of a signed manifest with the largest accepted file count (100000 entries), and of
// its parts: the signed envelope alone and the path rules alone.
//
// Usage: bench_manifest [runs]   (default 5; the median of the runs is printed, in ms)

#include "envelopesigner.h"
#include "testconfig.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
constexpr int entryCount = 100000;

// Sorts the samples and takes the one at index size / 2: the third of five, or with four runs the
// third smallest, not the mean of the middle two. runs must be at least 1, or the index falls
// outside an empty vector.
double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0, which the clamp turns into a single run.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    setTestSiteHost(QStringLiteral("127.0.0.1:1234"));
    UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, dir.path());

    QList<UpdaterService::ManifestFile> files;
    files.reserve(entryCount);
    // The index in the file name keeps every path distinct, while i % 300 spreads them over 300
    // directories: entry 301 becomes data/zone1/textures/file_301.dds.
    for (int i = 0; i < entryCount; ++i) {
        const QByteArray name = QByteArray::number(i);
        files.append({QStringLiteral("data/zone%1/textures/file_%2.dds").arg(i % 300).arg(i),
            qint64(i) * 1000, sha256Hex(name)});
    }
    // Built once outside the timed work, so building the envelope does not count in any figure.
    const QByteArray body = makeEnvelope(manifestPayload(QStringLiteral("1.4.0"),
        QStringLiteral("https://127.0.0.1:1234/update/cliente/1.4.0/"), files));

    // The &= below does not short-circuit, so every call still runs after a refusal and each
    // sample covers the full work.
    bool allAccepted = true;
    const double parse = medianMs(runs, [&] {
        // Drops the entries and capacity left by the previous run, so that each parse has to grow
        // the list again. Releasing them falls inside the measured time.
        UpdaterServiceTestAccess::manifestFiles(service).clear();
        UpdaterServiceTestAccess::manifestFiles(service).squeeze();
        QString error;
        allAccepted &= UpdaterServiceTestAccess::parseManifest(service, body, error);
    });
    // Looks at the list left by the last run only.
    allAccepted &= UpdaterServiceTestAccess::manifestFiles(service).size() == entryCount;

    const double envelope = medianMs(runs, [&] {
        QJsonObject payload;
        QString error;
        allAccepted
            &= UpdaterServiceTestAccess::verifySignedEnvelope(service, body, payload, error);
    });

    // One sample is a pass over all the paths, so 50 ms here would mean 0.5 µs per path.
    const double pathRules = medianMs(runs, [&] {
        QString error;
        for (const UpdaterService::ManifestFile &file : files)
            allAccepted
                &= UpdaterServiceTestAccess::validateManifestPath(service, file.path, error);
    });

    // The containment step written with one QDir per path, for comparison.
    const QString clientDirectory = dir.path();
    const double qdirContainment = medianMs(runs, [&] {
        for (const UpdaterService::ManifestFile &file : files) {
            const QString a = QDir::fromNativeSeparators(
                QDir::cleanPath(QDir(clientDirectory).absoluteFilePath(file.path)));
            // The trailing slash stops a sibling such as /tmp/ab2 from matching the root /tmp/ab.
            const QString r = QDir::fromNativeSeparators(QDir::cleanPath(clientDirectory)) + u'/';
            allAccepted &= a.startsWith(r, Qt::CaseInsensitive);
        }
    });

    std::printf("manifest of %d entries, envelope %lld bytes, median of %d runs\n", entryCount,
        static_cast<long long>(body.size()), runs);
    std::printf("  parseManifest (whole)             %8.1f ms\n", parse);
    std::printf("  verifySignedEnvelope alone        %8.1f ms\n", envelope);
    std::printf("  validateManifestPath x %d     %8.1f ms\n", entryCount, pathRules);
    std::printf(
        "  containment with a QDir per path  %8.1f ms (comparison only)\n", qdirContainment);
    // The figures are already printed by now, so only exit code 0 says that they measure accepted
    // input.
    if (!allAccepted) {
        std::printf("a step refused the manifest\n");
        return 1;
    }
    return 0;
}
