// Fitting a label's text into its box: the main window's layout is fixed in twips while the platform's
// font may be wider than the one the layout was drawn for. The window fits its labels once; the mode list
// fits the details again for a list too long for the widest details the window fitted.
#pragma once

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace fitting {

// The widest a text of lines drawn unwrapped reaches: its lines' ink, not their advances rounded up (a
// line whose ink ends at the box's edge fits it).
inline int inkWidth(const QFontMetrics& m, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QChar('\n'))) {
    if (!line.isEmpty()) widest = std::max(widest, m.tightBoundingRect(line).right() + 1);
  }
  return widest;
}

// Makes the label's font smaller, in half points down to 6, until `text` fits its box.
inline void fitFont(QLabel* label, const QString& text) {
  QFont f = label->font();
  auto fits = [&](const QFont& font) {
    const QFontMetrics m(font);
    const QRect box = label->contentsRect();
    const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = m.boundingRect(QRect(0, 0, box.width(), 100000), flags, text);
    const int width = label->wordWrap() ? needed.width() : inkWidth(m, text);
    return width <= box.width() && needed.height() <= box.height();
  };
  while (!fits(f) && f.pointSizeF() > 6.0) f.setPointSizeF(f.pointSizeF() - 0.5);
  label->setFont(f);
}

}  // namespace fitting
