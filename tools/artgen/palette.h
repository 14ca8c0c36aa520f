#pragma once

#include <QColor>

// Colours shared with the launcher's style sheets, so the pictures and the widgets
// painted over them read as one surface.
namespace artgen::palette {

inline const QColor gold(0xd9, 0xad, 0x5c); // headings, status
inline const QColor brightGold(0xe1, 0xae, 0x54); // hero title
inline const QColor paleGold(0xf6, 0xc3, 0x4f); // progress highlight
inline const QColor darkGold(0x8b, 0x66, 0x2d); // thin borders
inline const QColor bronze(0x6d, 0x3a, 0x05);
inline const QColor night(0x11, 0x18, 0x20); // dialog background
inline const QColor abyss(0x03, 0x07, 0x0b); // deepest shade, panel veil
inline const QColor steel(0x1b, 0x27, 0x34);
inline const QColor parchment(0xee, 0xe4, 0xd2);

} // namespace artgen::palette
