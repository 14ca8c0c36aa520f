// The link buttons of the window's left column, each opening a page of the game's site.

#include "mainwindow.h"
#include "siteurls.h"
#include "transparentmargins.h"

#include <QDesktopServices>
#include <QIcon>
#include <QPushButton>
#include <QUrl>

namespace {
constexpr int linkIconDesignEdge = 48;

const char linkButtonSheet[]
    = "QPushButton { border: 1px solid #9b7130; border-left: 3px solid #c39039; color: #e4bd70; "
      "font-family: \"Georgia\"; font-weight: 700; text-align: left; padding-left: 22px; "
      "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(25, 36, 48, 245), "
      "stop:0.5 rgba(12, 20, 29, 248), stop:1 rgba(7, 12, 18, 250)); }"
      "QPushButton:hover { color: #ffe0a0; border-color: #e1ad54; background: "
      "qlineargradient(x1:0, "
      "y1:0, x2:0, y2:1, stop:0 rgba(42, 55, 68, 250), stop:1 rgba(12, 20, 29, 250)); }"
      "QPushButton:pressed { color: #c99a43; padding-top: 2px; background: rgba(5, 10, 15, 250); }"
      "QPushButton:disabled { color: #776747; border-color: #54462f; "
      "background: rgba(10, 14, 18, 220); }";
} // namespace

QPushButton *MainWindow::createLinkButton(
    const QString &text, const QString &iconPath, const QUrl &url)
{
    auto *button = new QPushButton(QIcon(trimTransparentMargins(iconPath)), text, this);
    button->setIconSize(QSize(linkIconDesignEdge, linkIconDesignEdge));
    button->setCursor(Qt::PointingHandCursor);
    // No keyboard focus: the window draws no focus mark, and a key press must never open a page
    // through a button the player cannot see chosen.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QString::fromUtf8(linkButtonSheet));
    // Whether a browser opened is not reported to the user.
    connect(button, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
    return button;
}

void MainWindow::buildLinks()
{
    place(createLinkButton(QStringLiteral("COMPRAR COINS"),
              QStringLiteral(":/assets/icons/coins.png"), accountManagementUrl),
        QRect(60, 455, 380, 82), 20);
    place(createLinkButton(QStringLiteral("SITE OFICIAL"),
              QStringLiteral(":/assets/icons/website.png"), siteRootUrl),
        QRect(60, 548, 380, 82), 20);
    place(createLinkButton(QStringLiteral("CADASTRAR"), QStringLiteral(":/assets/icons/user.png"),
              accountCreationUrl),
        QRect(60, 641, 380, 82), 20);
}
