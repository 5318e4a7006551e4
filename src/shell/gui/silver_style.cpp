/*
 * Defines the "Silver" style as a proxy over Fusion. The proxy replaces the palette, narrows the
 * button margin and paints command-button panels itself; every other element is drawn by Fusion.
 * CreateStyleByName maps a name to Silver regardless of letter case and passes any other name to
 * the library's style factory. ApplyStyle builds on it: on a miss it shows an error box and leaves
 * the current style in place.
 */
#include "shell/gui/silver_style.h"

#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>

namespace vorn::shell {

// Fusion is the base style, so everything not overridden here is drawn by Fusion.
SilverStyle::SilverStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
  // The object name lets callers identify the active style through app.style()->objectName().
  setObjectName(QString::fromLatin1(kName));
}

void SilverStyle::polish(QPalette& palette) {
  const QColor silver(0xE4, 0xE6, 0xEA);
  const QColor button(0xDA, 0xDD, 0xE2);
  const QColor steel(0x5B, 0x73, 0x93);
  // Building the palette from one colour first derives every role; the lines below then override
  // roles in all colour groups, and the last three override the Disabled group only.
  palette = QPalette(silver);
  palette.setColor(QPalette::Window, silver);
  palette.setColor(QPalette::WindowText, QColor(0x1E, 0x22, 0x28));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(0xF2, 0xF3, 0xF5));
  palette.setColor(QPalette::Text, QColor(0x1E, 0x22, 0x28));
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, QColor(0x1E, 0x22, 0x28));
  palette.setColor(QPalette::Highlight, steel);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Light, Qt::white);
  palette.setColor(QPalette::Midlight, QColor(0xEE, 0xEF, 0xF2));
  palette.setColor(QPalette::Mid, QColor(0xA8, 0xAD, 0xB5));
  palette.setColor(QPalette::Dark, QColor(0x8A, 0x90, 0x99));
  palette.setColor(QPalette::Shadow, QColor(0x5F, 0x64, 0x6C));
  palette.setColor(QPalette::ToolTipBase, QColor(0xF7, 0xF7, 0xF9));
  palette.setColor(QPalette::ToolTipText, QColor(0x1E, 0x22, 0x28));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8A, 0x90, 0x99));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8A, 0x90, 0x99));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8A, 0x90, 0x99));
}

int SilverStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  // Only the button margin changes; every other metric comes from Fusion.
  if (metric == PM_ButtonMargin) return 2;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void SilverStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element != PE_PanelButtonCommand) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // State_On is included, so a checked toggle button is drawn pressed like a held one.
  const bool sunken = option->state & (State_Sunken | State_On);
  // Hover is shown only on enabled buttons.
  const bool hover = (option->state & State_MouseOver) && (option->state & State_Enabled);
  // The half-pixel inset puts the 1-pixel pen on pixel centres, so the antialiased outline stays
  // inside the button's rectangle.
  QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  if (sunken) {
    fill.setColorAt(0.0, QColor(0xBF, 0xC4, 0xCC));
    fill.setColorAt(1.0, QColor(0xD9, 0xDC, 0xE1));
  } else {
    fill.setColorAt(0.0, hover ? QColor(0xFD, 0xFD, 0xFE) : QColor(0xF8, 0xF9, 0xFA));
    // The stops at 0.48 and 0.52 lie close together, giving a near-hard change of shade across the
    // middle of the button.
    fill.setColorAt(0.48, hover ? QColor(0xE6, 0xE9, 0xEE) : QColor(0xE1, 0xE4, 0xE8));
    fill.setColorAt(0.52, hover ? QColor(0xD6, 0xDB, 0xE2) : QColor(0xD1, 0xD5, 0xDB));
    fill.setColorAt(1.0, hover ? QColor(0xE4, 0xE8, 0xEE) : QColor(0xDE, 0xE1, 0xE6));
  }
  // Painter state is saved and restored so that the brush, pen and antialiasing do not carry into
  // later drawing.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setBrush(fill);
  // A focused button gets the same steel colour as the palette's Highlight.
  QColor border = (option->state & State_HasFocus) ? QColor(0x5B, 0x73, 0x93) : QColor(0x8A, 0x90, 0x99);
  painter->setPen(QPen(border, 1.0));
  painter->drawRoundedRect(r, 3.0, 3.0);
  painter->restore();
}

QStyle* CreateStyleByName(const QString& name) {
  // The comparison ignores case, so "silver" also gives this style.
  if (name.compare(QString::fromLatin1(SilverStyle::kName), Qt::CaseInsensitive) == 0) return new SilverStyle();
  // QStyleFactory::create returns nullptr for a name it does not know.
  return QStyleFactory::create(name);
}

QString StyleNotFoundText(const QString& name) { return QStringLiteral("Style '%1' not found").arg(name); }

bool ApplyStyle(QApplication& app, const QString& name) {
  QStyle* style = CreateStyleByName(name);
  if (style == nullptr) {
    // The box has no parent window and blocks until it is dismissed.
    QMessageBox::critical(nullptr, QApplication::applicationName(), StyleNotFoundText(name));
    return false;
  }
  app.setStyle(style);  // the application takes ownership
  return true;
}

}  // namespace vorn::shell
