#include "artwork.h"
#include "mainwindow.h"

#include <QLabel>
#include <QVBoxLayout>

// A card of the news row: its picture, with the title and the text at the bottom. The labels
// take the card's font (sized by applyLayout); the margins are fixed pixels, not scaled.
QWidget *MainWindow::createNewsCard(
    const QString &title, const QString &summary, const QString &imagePath)
{
    auto *card = new ArtworkPanel(imagePath, false, this);
    card->setObjectName(QStringLiteral("newsCard"));

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->addStretch(0);

    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    auto *summaryLabel = new QLabel(summary, card);
    summaryLabel->setObjectName(QStringLiteral("cardSummary"));
    summaryLabel->setWordWrap(true);

    layout->addWidget(titleLabel, 0);
    layout->addWidget(summaryLabel, 0);
    return card;
}
