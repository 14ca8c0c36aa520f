#pragma once

// Catches the launcher's modal notices: every 10 ms it looks for an active modal dialog,
// records its title and message and closes it, so that a test never blocks in the notice's
// own event loop. Tests wait on `titles` with QTRY_COMPARE.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QStringList>
#include <QTimer>

class NoticeCatcher : public QObject
{
public:
    NoticeCatcher()
    {
        connect(&timer, &QTimer::timeout, this, &NoticeCatcher::check);
        timer.start(10);
    }

    QStringList titles;
    QStringList messages;

private:
    void check()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        QString message;
        for (const QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->objectName() != QLatin1String("noticeTitle"))
                message = label->text();
        }
        titles << dialog->windowTitle();
        messages << message;
        dialog->reject();
    }

    QTimer timer;
};
