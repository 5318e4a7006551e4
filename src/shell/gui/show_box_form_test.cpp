/*
 * Tests the message box window on the offscreen application. They check that buttons appear in the
 * plan's fixed order with the right default, that each button closes the box with its code, and
 * that Escape closes it only when there is a Cancel button. They also check the caption bar, the
 * message and the centring, that ShowBox blocks until a button is pressed, and that off the GUI
 * thread the console answers.
 */
#include "shell/gui/show_box_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <thread>

#include "shell/gui/offscreen_app.h"

namespace vorn::shell {
namespace {

class ShowBoxFormTest : public ::testing::Test {
 protected:
  // Creates the shared application first, since widgets need one.
  ShowBoxFormTest() { OffscreenApp(); }
};

QStringList Texts(const TShowBoxForm& form) {
  QStringList out;
  for (QPushButton* b : form.Buttons()) out << b->text();
  return out;
}

TEST_F(ShowBoxFormTest, ShowsButtonsInOrderWithTheDefaultMarked) {
  // The buttons are asked for as Cancel then OK, but they show in the plan's fixed order.
  TShowBoxForm form(PlanShowBox(u"Chú ý", u"x", ButtonSet({mbCancel, mbOK}), mbCancel));
  EXPECT_EQ(Texts(form), (QStringList{QStringLiteral("&Quay ra"), QStringLiteral("&Hủy bỏ")}));
  ASSERT_EQ(form.Buttons().size(), 2u);
  EXPECT_FALSE(form.Buttons()[0]->isDefault());
  EXPECT_TRUE(form.Buttons()[1]->isDefault());
  EXPECT_EQ(form.DefaultButton(), form.Buttons()[1]);
}

TEST_F(ShowBoxFormTest, EachButtonClosesTheBoxWithItsResultCode) {
  // Sets the lowest 11 bits, so the plan holds every button those bits select.
  const TMsgDlgButtons all = (TMsgDlgButtons{1} << 11) - 1;
  const BoxPlan plan = PlanShowBox(u"C", u"T", all, mbOK);
  for (std::size_t i = 0; i < plan.buttons.size(); ++i) {
    SCOPED_TRACE(i);
    TShowBoxForm form(plan);
    form.show();
    // A fresh form is built for each button, since clicking closes the form.
    form.Buttons()[i]->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), plan.buttons[i].result);
  }
}

TEST_F(ShowBoxFormTest, EscapeAnswersCancelOnlyWhenThereIsACancelButton) {
  {
    TShowBoxForm form(PlanShowBox(u"C", u"T", ButtonSet({mbOK, mbCancel}), mbOK));
    form.show();
    form.reject();
    EXPECT_FALSE(form.isVisible());
    // 2 is the Cancel code, so Escape gives the same answer as the button.
    EXPECT_EQ(form.result(), 2);
  }
  {
    TShowBoxForm form(PlanShowBox(u"C", u"T", ButtonSet({mbOK}), mbOK));
    form.show();
    form.reject();
    // With OK alone, reject() leaves the box open.
    EXPECT_TRUE(form.isVisible());
  }
}

TEST_F(ShowBoxFormTest, CaptionBarMessageAndPlacement) {
  TShowBoxForm form(PlanShowBox(u"Chú ý", u"Hello", ButtonSet({mbOK}), mbOK));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);

  QWidget* bar = form.findChild<QWidget*>(QStringLiteral("CaptionBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->font().bold());
  EXPECT_EQ(bar->font().pointSize(), 14);
  // The bar's middle row blends the two gradient colours.
  form.show();
  QImage img = bar->grab().toImage();
  QColor top = img.pixelColor(2, 0), bottom = img.pixelColor(2, img.height() - 1);
  EXPECT_NEAR(top.green(), 0xD9, 4);
  EXPECT_NEAR(bottom.green(), 0xBB, 4);
  EXPECT_EQ(top.red(), 0xFF);

  auto* message = form.findChild<QLabel*>(QStringLiteral("Message"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->font().pointSize(), 12);
  // The plan pads short messages with blanks; this checks that 35 of them follow the text and
  // survive the pre-wrap markup.
  EXPECT_TRUE(message->text().contains(QStringLiteral("Hello") + QString(35, QLatin1Char(' '))));

  QScreen* screen = form.screen();
  ASSERT_NE(screen, nullptr);
  QPoint centre = form.geometry().center(), expected = screen->availableGeometry().center();
  // A difference of one pixel is allowed, since halving an odd width or height truncates.
  EXPECT_LE(std::abs(centre.x() - expected.x()), 1);
  EXPECT_LE(std::abs(centre.y() - expected.y()), 1);
}

TEST_F(ShowBoxFormTest, ShowBoxWaitsForThePressedButton) {
  // The previous backend is saved so that it can be restored for the other tests.
  ShowBoxBackend previous = SetShowBoxBackend(&ShowBoxWindow);
  QStringList seen;
  QTimer timer;
  timer.setInterval(5);
  // The timer fires inside the box's modal loop; it records the captions and clicks the default,
  // which lets ShowBox return.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* form = dynamic_cast<TShowBoxForm*>(QApplication::activeModalWidget())) {
      seen = Texts(*form);
      form->DefaultButton()->click();
    }
  });
  timer.start();
  // The default is Cancel, so the click returns 2.
  EXPECT_EQ(ShowBox(u"Chú ý", u"Thông tin", ButtonSet({mbOK, mbCancel}), mbCancel), 2);
  timer.stop();
  (void)SetShowBoxBackend(previous);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("&Quay ra"), QStringLiteral("&Hủy bỏ")}));
}

TEST_F(ShowBoxFormTest, OffTheGuiThreadTheConsoleAnswers) {
  int result = -1;
  // Run on a worker thread, ShowBoxWindow takes the console path; for this plan the test expects
  // code 7.
  std::thread worker([&] { result = ShowBoxWindow(PlanShowBox(u"C", u"T", ButtonSet({mbYes, mbNo}), mbNo)); });
  worker.join();
  EXPECT_EQ(result, 7);
}

}  // namespace
}  // namespace vorn::shell
