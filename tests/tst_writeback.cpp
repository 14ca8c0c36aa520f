#include "writeback.h"

#include "support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class tst_WriteBack : public QObject
{
    Q_OBJECT

private slots:
    void fileBeingWritten();
    void refused_data();
    void refused();
};

// Write-back started on parts of a file that is still being written, as the download does:
// accepted, and the file keeps every byte written before and after, at its full size.
void tst_WriteBack::fileBeingWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("part.bin"));
    const QByteArray first = patterned(3 * 1048576 + 17, 1);
    const QByteArray second = patterned(1048576, 2);

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(file.write(first), qint64(first.size()));
    QVERIFY(WriteBack::startWriteBack(file.handle(), 0, first.size()));
    QCOMPARE(file.write(second), qint64(second.size()));
    // A range that reaches past the end of what has been written yet.
    QVERIFY(WriteBack::startWriteBack(file.handle(), first.size(), 4 * 1048576));
    file.close();

    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.size(), qint64(first.size() + second.size()));
    QVERIFY(check.readAll() == first + second);
}

// Nothing to write back: refused without harm to the caller.
void tst_WriteBack::refused_data()
{
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");

    QTest::newRow("no descriptor") << QStringLiteral("none") << qint64(0) << qint64(4096);
    QTest::newRow("a pipe, no file") << QStringLiteral("pipe") << qint64(0) << qint64(4096);
    QTest::newRow("nothing to write back") << QStringLiteral("file") << qint64(0) << qint64(0);
    QTest::newRow("negative offset") << QStringLiteral("file") << qint64(-1) << qint64(4096);
}

void tst_WriteBack::refused()
{
    QFETCH(QString, descriptor);
    QFETCH(qint64, offset);
    QFETCH(qint64, length);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray content = patterned(8192, 3);
    QFile file(dir.filePath(QStringLiteral("kept.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(file.write(content), qint64(content.size()));

    int pipeEnds[2] = {-1, -1};
    int fd = -1;
    if (descriptor == QLatin1String("pipe")) {
        QCOMPARE(::pipe(pipeEnds), 0);
        fd = pipeEnds[1];
    } else if (descriptor == QLatin1String("file")) {
        fd = file.handle();
    }
    const bool accepted = WriteBack::startWriteBack(fd, offset, length);
    for (int end : pipeEnds) {
        if (end >= 0)
            ::close(end);
    }
    QVERIFY(!accepted);

    file.close();
    QFile check(file.fileName());
    QVERIFY(check.open(QIODevice::ReadOnly));
    QVERIFY(check.readAll() == content);
}

QTEST_GUILESS_MAIN(tst_WriteBack)
#include "tst_writeback.moc"
