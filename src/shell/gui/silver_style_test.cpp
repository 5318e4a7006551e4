/*
 * Tests finding styles by name, applying Silver, and reporting a missing style. All tests share
 * one offscreen application, so a style applied in one test stays for the next.
 */
#include "shell/gui/silver_style.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "shell/gui/offscreen_app.h"

namespace vorn::shell {

TEST(SilverStyle, IsFoundByNameAndOthersFallBackToTheLibrary) {
  OffscreenApp();
  struct Case {
    const char* name;
    bool found;
  };
  for (const Case& c : {Case{"Silver", true}, Case{"silver", true}, Case{"Fusion", true}, Case{"Copper", false}}) {
    SCOPED_TRACE(c.name);
    // The caller owns the created style, so the unique_ptr deletes it.
    std::unique_ptr<QStyle> style(CreateStyleByName(QString::fromLatin1(c.name)));
    EXPECT_EQ(style != nullptr, c.found);
  }
  EXPECT_EQ(StyleNotFoundText(QStringLiteral("Copper")), QStringLiteral("Style 'Copper' not found"));
}

TEST(SilverStyle, ApplyingItGivesTheApplicationASilverPalette) {
  QApplication& app = OffscreenApp();
  ASSERT_TRUE(ApplyStyle(app, QStringLiteral("Silver")));
  EXPECT_EQ(app.style()->objectName(), QStringLiteral("Silver"));
  const QColor window = QApplication::palette().color(QPalette::Window);
  // Light, nearly neutral grey.
  EXPECT_GT(window.lightness(), 200);
  EXPECT_LT(window.hslSaturation(), 60);
}

TEST(SilverStyle, AMissingStyleIsReportedInABoxAndTheLookStays) {
  QApplication& app = OffscreenApp();
  // Silver is applied first, so the final check does not depend on the order the tests run in.
  ASSERT_TRUE(ApplyStyle(app, QStringLiteral("Silver")));
  QString shown;
  QTimer timer;
  timer.setInterval(5);
  // The timer fires inside the error box's modal loop; it records the text and accepts the box,
  // which lets ApplyStyle return.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  timer.start();
  EXPECT_FALSE(ApplyStyle(app, QStringLiteral("Copper")));
  timer.stop();
  EXPECT_EQ(shown, QStringLiteral("Style 'Copper' not found"));
  EXPECT_EQ(app.style()->objectName(), QStringLiteral("Silver"));
}

}  // namespace vorn::shell
