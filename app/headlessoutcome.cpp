#include "headlessoutcome.h"

#include "updaterservice.h"

#include <QCoreApplication>
#include <QTimer>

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
}

// QCoreApplication::exit() only marks the loop to end after the current pass, and a second
// call in that pass would replace the code: hence the guard.
void HeadlessOutcome::finish(int code)
{
    if (decided)
        return;
    decided = true;
    QCoreApplication::exit(code);
}
