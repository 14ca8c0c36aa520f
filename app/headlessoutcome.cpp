#include "headlessoutcome.h"

#include "updaterservice.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>

HeadlessOutcome::HeadlessOutcome(UpdaterService &service, int deadlineMs, QObject *parent) :
    QObject(parent)
{
    connect(
        &service, &UpdaterService::updateCompleted, this, [this] { finish(completedCode); },
        Qt::QueuedConnection);
    connect(
        &service, &UpdaterService::failed, this, [this] { finish(failedCode); },
        Qt::QueuedConnection);
    // Precise: Qt makes a default timer this long a whole-second one that may fire up to a
    // second early, ending a check that is about to complete.
    QTimer::singleShot(deadlineMs, Qt::PreciseTimer, this, [this] { finish(deadlineCode); });

    const auto end = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(deadlineMs + watchdogGraceMs);
    watchdog = std::thread([this, end] {
        std::unique_lock<std::mutex> guard(lock);
        if (stop.wait_until(guard, end, [this] { return stopping; }))
            return;
        // _Exit: no destructor and no handler of this process runs, since the main thread may
        // be inside any of them.
        std::_Exit(decided ? decidedCode : deadlineCode);
    });
}

HeadlessOutcome::~HeadlessOutcome()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    stop.notify_all();
    watchdog.join();
}

// QCoreApplication::exit() only marks the loop to end after the current pass, and a second
// call in that pass would replace the code: hence the guard.
void HeadlessOutcome::finish(int code)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (decided)
            return;
        decided = true;
        decidedCode = code;
    }
    QCoreApplication::exit(code);
}
