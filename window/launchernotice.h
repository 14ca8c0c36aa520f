#pragma once

#include <QString>

class QWidget;

// The launcher's modal notice: a dark frameless dialog with a golden title, the message as
// plain text (never read as markup), wrapped within 500 pixels, and one "OK" button; centred
// over `parent`, which must not be null. Returns once the user has closed it (OK, Return,
// Enter or Escape). Runs its own event loop: timers and network replies keep running.
void showLauncherNotice(QWidget *parent, const QString &title, const QString &message);
