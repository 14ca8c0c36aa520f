// The news column: the heading, the hero story with its foreground figure and texts, and the
// row of cards.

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

void MainWindow::buildNews()
{
    // Stacked in creation order; the foreground figure and the hero texts on top.
    place(createLabel(QStringLiteral("NOTÍCIAS"), QStringLiteral("heading")),
        QRect(500, 53, 360, 58), 28);
    auto *heroPanel
        = new ArtworkPanel(QStringLiteral(":/assets/news/hero_rei_retorna.png"), true, this);
    heroPanel->setObjectName(QStringLiteral("heroPanel"));
    place(heroPanel, QRect(490, 105, 1050, 365), 16);
    place(createNewsCard(QStringLiteral("GUERRA DE GUILDS"),
              QStringLiteral("A batalha pela supremacia começou. Prepare-se!"),
              QStringLiteral(":/assets/news/card_guerra_guilds.png")),
        QRect(490, 480, 340, 205), 17);
    place(createNewsCard(QStringLiteral("NOVAS MISSÕES"),
              QStringLiteral("Desafios épicos aguardam os mais corajosos."),
              QStringLiteral(":/assets/news/card_novas_missoes.png")),
        QRect(845, 480, 340, 205), 17);
    place(createNewsCard(QStringLiteral("EVENTO DE BÔNUS"),
              QStringLiteral("Mais experiência e loot durante todo o mês!"),
              QStringLiteral(":/assets/news/card_evento_bonus.png")),
        QRect(1200, 480, 340, 205), 17);
    auto *foreground
        = new HeroForegroundOverlay(QStringLiteral(":/assets/news/hero_king_foreground.png"), this);
    foreground->raise();
    place(foreground, QRect(490, 10, 1050, 460), 16);
    QLabel *heroTitle = createLabel(QStringLiteral("O REI RETORNA!"), QStringLiteral("heroTitle"));
    heroTitle->raise();
    place(heroTitle, QRect(526, 372, 570, 42), 28);
    QLabel *heroSummary = createLabel(
        QStringLiteral("Um novo capítulo começa em Zarvenor."), QStringLiteral("heroSummary"));
    heroSummary->raise();
    place(heroSummary, QRect(526, 414, 650, 30), 17);
}
