#ifndef VORN_SHELL_GUI_SILVER_STYLE_H_
#define VORN_SHELL_GUI_SILVER_STYLE_H_

#include <QApplication>
#include <QProxyStyle>
#include <QString>

namespace vorn::shell {

// The program's own visual style "Silver": light silver surfaces, brushed
// gradient buttons and steel-blue selection, on top of the Fusion style.
// Used on the GUI thread only.
class SilverStyle : public QProxyStyle {
 public:
  static constexpr const char* kName = "Silver";

  SilverStyle();

  void polish(QPalette& palette) override;
  using QProxyStyle::polish;
  // Narrow button margins: the window's fixed 89-pixel buttons must hold
  // their captions in fonts wider than the one they were laid out for.
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// A style by name: "Silver" or one the windowing library knows; nullptr
// when there is none of that name. The caller owns the result.
[[nodiscard]] QStyle* CreateStyleByName(const QString& name);

// "Style '<name>' not found".
[[nodiscard]] QString StyleNotFoundText(const QString& name);

// Makes `name` the application's style. When there is no such style, shows
// the error box with StyleNotFoundText and keeps the default look; returns
// false then.
bool ApplyStyle(QApplication& app, const QString& name);

}  // namespace vorn::shell

#endif  // VORN_SHELL_GUI_SILVER_STYLE_H_
