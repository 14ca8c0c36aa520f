#pragma once

#include <QDir>
#include <QImage>

namespace artgen {

// A 1600 x 900 mock-up of the launcher window built from the PNGs under assetDir,
// shaded and cropped the way the window paints them, for judging the set as a whole.
QImage composePreview(const QDir &assetDir);

} // namespace artgen
