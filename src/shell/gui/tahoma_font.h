#ifndef VORN_SHELL_GUI_TAHOMA_FONT_H_
#define VORN_SHELL_GUI_TAHOMA_FONT_H_

#include <QFont>
#include <QStringList>

namespace vorn::shell {

// Tahoma at `point_size`, or the closest font this machine has: Tahoma is
// narrow, and the controls were sized for it, so condensed families come
// before the wide default sans.
[[nodiscard]] inline QFont TahomaFont(int point_size, QFont::Weight weight = QFont::Normal) {
  QFont font(QStringLiteral("Tahoma"), point_size, weight);
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Verdana")});
  return font;
}

}  // namespace vorn::shell

#endif  // VORN_SHELL_GUI_TAHOMA_FONT_H_
