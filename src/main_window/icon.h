// The program's icon: a yellow X with a black shadow on a blue disc, 32 and 16 pixels, 16 colours.
#pragma once

#include <QIcon>
#include <QImage>

namespace icon {

QImage draw(int size);
QIcon valdoroIcon();

}  // namespace icon
