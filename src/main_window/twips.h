// Twips, the layout unit of the main window: 1440 to the inch, 15 to the pixel at 96 dpi.
#pragma once

#include <QRect>

namespace twips {

// Pixels for a length in twips at the given logical dots per inch.
inline int toPixels(int twips, double dpi) { return static_cast<int>(twips * dpi / 1440.0 + 0.5); }

inline QRect toPixels(int left, int top, int width, int height, double dpi) {
  return {toPixels(left, dpi), toPixels(top, dpi), toPixels(width, dpi), toPixels(height, dpi)};
}

}  // namespace twips
