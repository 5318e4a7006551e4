/*
 * Paints the program icon with QPainter at each requested pixel size and gathers the pixmaps in
 * one QIcon, from which a desktop picks the size it needs. Every coordinate and width is a
 * fraction of the size, so all sizes share one layout.
 */
#include "shell/gui/app_icon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vorn::shell {

namespace {

// A steel-blue rounded tile with a silver rim and a white "V" over a small
// server-rack stripe.
QPixmap DrawIcon(int size) {
  QPixmap pm(size, size);
  // A transparent fill keeps the corners outside the rounded tile clear.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  const qreal s = size;
  // The 4% margin keeps the rim inside the pixmap. The pen is centred on the edge and at most 6%
  // wide, so half of it (3%) stays within the margin.
  QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  QLinearGradient body(tile.topLeft(), tile.bottomLeft());
  body.setColorAt(0.0, QColor(0x6F, 0x8F, 0xBA));
  body.setColorAt(1.0, QColor(0x2C, 0x45, 0x6B));
  QLinearGradient rim(tile.topLeft(), tile.bottomRight());
  rim.setColorAt(0.0, QColor(0xF4, 0xF5, 0xF7));
  rim.setColorAt(1.0, QColor(0x9A, 0xA1, 0xAB));
  // The floor keeps the rim at least one pixel wide at 16 px, where 0.06 × 16 is 0.96.
  p.setPen(QPen(QBrush(rim), qMax<qreal>(1.0, s * 0.06)));
  p.setBrush(body);
  p.drawRoundedRect(tile, s * 0.2, s * 0.2);

  QPainterPath v;
  v.moveTo(s * 0.24, s * 0.22);
  v.lineTo(s * 0.50, s * 0.70);
  v.lineTo(s * 0.76, s * 0.22);
  p.setPen(QPen(Qt::white, qMax<qreal>(1.5, s * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(v);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xBB, 0x6E));
  // The stripe spans 0.78 to 0.85 of the height. The V's tip at 0.70 plus half its stroke (0.065)
  // ends at 0.765, so the two do not touch.
  p.drawRoundedRect(QRectF(s * 0.26, s * 0.78, s * 0.48, s * 0.07), s * 0.03, s * 0.03);
  return pm;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  // Each size is added as its own pixmap and none is scaled from another.
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace vorn::shell
