#pragma once

#include <QSize>

#include <algorithm>

// The window's layout scale: every child has a rectangle and a font size on a 1600 x 900
// design canvas, mapped into the window with this one uniform factor and centred. The
// painted border (mainwindow.cpp) and the drag strip (mainwindow_input.cpp) use the same factor.
inline double layoutScale(const QSize &windowSize)
{
    return std::min(windowSize.height() / 900.0, windowSize.width() / 1600.0);
}

// Rounds half away from zero, as every scaled pixel value of the window does.
inline int roundHalfAway(double v)
{
    return v >= 0 ? int(v + 0.5) : int(v - 0.5);
}
