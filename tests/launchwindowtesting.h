#pragma once

// Shared by the play-button tests: a window whose update check has completed, driven by the
// test alone.

#include "mainwindow.h"
#include "updaterservice.h"

#include <QPushButton>
#include <QString>

#include <memory>

namespace LaunchWindowTesting {

// A window in the "ready" state of its status area: its update service is removed before the
// check starts, and the completion is reported to it directly. The completion enables the
// play button only when clientExecutablePath() finds a client at this moment.
inline std::unique_ptr<MainWindow> readyWindow()
{
    auto window = std::make_unique<MainWindow>();
    delete window->findChild<UpdaterService *>();
    window->handleUpdaterCompleted(QStringLiteral("1.0.0"), 0);
    return window;
}

inline QPushButton *playButton(const MainWindow &window)
{
    return window.findChild<QPushButton *>(QStringLiteral("playButton"));
}

} // namespace LaunchWindowTesting
