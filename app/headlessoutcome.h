#pragma once

#include <QObject>

class UpdaterService;

// The exit code of the headless check mode. The first of three outcomes ends the
// application's event loop with its code: the service's updateCompleted (0), its failed (1),
// or the deadline passing (2). Every later outcome is ignored, also one that Qt delivers in
// the same pass of the event loop (a completion queued just before the deadline's timer fires).
//
// The deadline is armed at construction and never cancelled; create the outcome before the
// check starts, so that a failure reported while the check is being started still counts.
// Both signals are taken queued: such a failure ends the loop as soon as it runs. Lives on
// the main thread, as the service does.
class HeadlessOutcome : public QObject
{
public:
    static constexpr int completedCode = 0;
    static constexpr int failedCode = 1;
    static constexpr int deadlineCode = 2;

    HeadlessOutcome(UpdaterService &service, int deadlineMs, QObject *parent = nullptr);

private:
    void finish(int code);

    bool decided = false;
};
