#pragma once

#include <QImage>

// Painters of the launcher's pictures. Each returns a premultiplied ARGB32 image of the
// size the launcher's layout expects; the same build always paints the same pixels.
namespace artgen {

QImage paintLogo(); // 1001 x 992, crest with the game's name, transparent ground
QImage paintBackground(); // 1600 x 900, the window's backdrop at the design canvas size
QImage paintHero(); // 1672 x 941, dusk landscape behind the hero panel
QImage paintHeroForeground(); // 1672 x 941, the king on transparency, aligned with the hero
QImage paintGuildWarCard(); // 1672 x 941
QImage paintNewQuestsCard(); // 1672 x 941
QImage paintBonusEventCard(); // 1672 x 941
QImage paintCoinsIcon(); // 297 x 503, transparent margins
QImage paintWebsiteIcon(); // 307 x 463, transparent margins
QImage paintUserIcon(); // 307 x 465, transparent margins

} // namespace artgen
