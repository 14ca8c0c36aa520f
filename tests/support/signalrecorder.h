#pragma once

// The four signals of an update service, recorded as they arrive: every one as a line of
// `lines`, in order, and each kind on its own besides.

#include "updaterservice.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class SignalRecorder : public QObject
{
public:
    SignalRecorder() = default;
    explicit SignalRecorder(UpdaterService &service) { watch(service); }

    // Records the signals of `service` as well (also a service made after this recorder).
    void watch(UpdaterService &service)
    {
        connect(&service, &UpdaterService::statusChanged, this,
            [this](const QString &status, const QString &detail) {
                statuses.append(status + QLatin1String(" | ") + detail);
                lines.append(QLatin1String("status: ") + statuses.constLast());
            });
        connect(&service, &UpdaterService::progressChanged, this, [this](int percent) {
            percents.append(percent);
            lines.append(QStringLiteral("progress: %1").arg(percent));
        });
        connect(&service, &UpdaterService::updateCompleted, this,
            [this](const QString &version, int files) {
                completions.append(qMakePair(version, files));
                lines.append(QStringLiteral("completed: %1 %2").arg(version).arg(files));
                ++ends;
            });
        connect(&service, &UpdaterService::failed, this, [this](const QString &message) {
            failures.append(message);
            lines.append(QLatin1String("failed: ") + message);
            ++ends;
        });
    }

    // Forgets what was recorded, before a further check.
    void clear()
    {
        lines.clear();
        statuses.clear();
        percents.clear();
        completions.clear();
        failures.clear();
        ends = 0;
    }

    QString lastFailure() const { return failures.isEmpty() ? QString() : failures.constLast(); }

    QStringList lines; // "status: STATUS | DETAIL", "progress: N", "completed: VERSION FILES",
                       // "failed: MESSAGE"
    QStringList statuses; // "STATUS | DETAIL"
    QList<int> percents;
    QList<QPair<QString, int>> completions;
    QStringList failures;
    int ends = 0; // completions and failures together
};
