/*
 * Builds, measures, centres and runs one message dialog within a single call that blocks its
 * caller until the dialog ends. The dialog is the Qt parent of its labels and button, so
 * destroying it frees them too.
 */
#include "launchernotice.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The names after # must match the object names set below, or the dialog loses its border and the
// title its golden look.
const char noticeSheet[]
    = "QDialog#launcherNotice { background: #111820; border: 1px solid #8b662d; }"
      "QLabel { background: transparent; color: #e8dcc5; font: 14px 'Segoe UI'; }"
      "QLabel#noticeTitle { color: #e4bd70; font: bold 18px 'Georgia'; }"
      "QPushButton { color: #e4bd70; background: #17232e; border: 1px solid #8b662d; "
      "font: bold 14px 'Segoe UI'; }"
      "QPushButton:hover, QPushButton:focus { color: #ffe0a0; border-color: #d5a23b; "
      "background: #243442; }"
      "QPushButton:pressed { background: #0b1117; }";
} // namespace

void showLauncherNotice(QWidget *parent, const QString &title, const QString &message)
{
    // On the heap and watched: the parent may be destroyed while the dialog's own event loop
    // runs, and then takes the dialog with it.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("launcherNotice"));
    dialog->setWindowTitle(title);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setFixedWidth(500);
    dialog->setStyleSheet(QString::fromUtf8(noticeSheet));

    auto *layout = new QVBoxLayout(dialog);
    // The side margins take 52 of the 500 pixels, so text wraps at 448.
    layout->setContentsMargins(26, 24, 26, 24);
    layout->setSpacing(20);

    auto *titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("noticeTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel, 0);

    auto *messageLabel = new QLabel(dialog);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setText(message);
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(messageLabel, 0);

    auto *button = new QPushButton(QStringLiteral("OK"), dialog);
    button->setFixedSize(130, 38);
    button->setDefault(true);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);

    // The height depends on how the text wraps, so the dialog takes its final size before its
    // centre is read for the move.
    dialog->adjustSize();
    dialog->move(parent->mapToGlobal(parent->rect().center()) - dialog->rect().center());
    dialog->exec();
    // If the parent has already destroyed the dialog, the pointer is null and this does nothing.
    delete dialog;
}
