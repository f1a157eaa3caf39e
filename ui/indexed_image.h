// The 256-colour picture the snapshot is saved as when no converter runs: an
// adaptive palette (libimagequant) rather than Qt's fixed colour cube, so that
// the window's flat panels stay flat and its text keeps its colours.
#pragma once

#include <QImage>

namespace quernavil {

// `picture` with at most 256 colours chosen for it, as an indexed image; a null
// image when it cannot be quantised.
QImage adaptivePaletteImage(const QImage& picture);

}  // namespace quernavil
