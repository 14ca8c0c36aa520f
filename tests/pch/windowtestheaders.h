#pragma once

// The Qt and standard headers that most window tests include, compiled once into a
// precompiled header that these tests share (tests/CMakeLists.txt). Build speed only: every
// test still includes what it uses, so it compiles the same without it.

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
