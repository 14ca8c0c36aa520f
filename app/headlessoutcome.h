#pragma once

#include <QObject>

#include <condition_variable>
#include <mutex>
#include <thread>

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
//
// The deadline cannot be held up by the main thread: should a call there not return (a file
// system that stops answering), a thread of the outcome's own ends the process with the code
// decided, or with the deadline's code, shortly after the deadline (watchdogGraceMs). The
// process is then ended at once, as a kill would end it: every file the service installs is
// whole or not there at any moment. Destroying the outcome stops that thread.
class HeadlessOutcome : public QObject
{
public:
    static constexpr int completedCode = 0;
    static constexpr int failedCode = 1;
    static constexpr int deadlineCode = 2;
    // How long after the deadline the watchdog waits for the event loop to end the process.
    static constexpr int watchdogGraceMs = 1000;

    HeadlessOutcome(UpdaterService &service, int deadlineMs, QObject *parent = nullptr);
    ~HeadlessOutcome() override;

private:
    void finish(int code);

    std::mutex lock; // guards decided, decidedCode and stopping
    std::condition_variable stop;
    bool decided = false;
    int decidedCode = deadlineCode;
    bool stopping = false;
    std::thread watchdog;
};
