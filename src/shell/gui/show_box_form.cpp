/*
 * Builds the message box window from a BoxPlan and shows it. The constructor lays out a caption
 * bar, a rich-text message and a centred row of buttons; each button closes the dialog with its
 * own result code. showEvent sizes and centres the window only once it is shown, and reject lets
 * Escape act only when there is a Cancel button. ShowBoxWindow runs the dialog's modal loop on the
 * GUI thread and falls back to the console anywhere else. InstallShowBoxWindow registers
 * ShowBoxWindow as the ShowBox backend.
 */
#include "shell/gui/show_box_form.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "shell/gui/tahoma_font.h"

namespace vorn::shell {

namespace {

// The caption bar: the caption in Tahoma 14 bold (or the closest font),
// centred over a gradient from #FFD9AA to #FFBB6E.
class CaptionBar : public QWidget {
 public:
  CaptionBar(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    setObjectName(QStringLiteral("CaptionBar"));
    QFont f = TahomaFont(14, QFont::Bold);
    setFont(f);
    // The bar's minimum height is the caption font's line height plus 14 pixels, so a 17-pixel
    // font gives 31.
    setMinimumHeight(QFontMetrics(f).height() + 14);
  }

  [[nodiscard]] const QString& Caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The gradient runs from the top edge to the bottom edge, so the colour changes only from row
    // to row.
    QLinearGradient g(rect().topLeft(), rect().bottomLeft());
    g.setColorAt(0.0, QColor(0xFF, 0xD9, 0xAA, 0xFF));
    g.setColorAt(1.0, QColor(0xFF, 0xBB, 0x6E, 0xFF));
    p.fillRect(rect(), g);
    p.setPen(QColor(0x3A, 0x2A, 0x14));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, caption_);
  }

 private:
  QString caption_;
};

}  // namespace

TShowBoxForm::TShowBoxForm(const BoxPlan& plan, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ShowBox"));
  // The window is frameless, so the caption bar takes the place of the system title bar.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(QString::fromStdU16String(plan.caption));
  // The grey office look: a light grey body framed by a darker grey line.
  setStyleSheet(QStringLiteral("TShowBoxForm, QDialog#ShowBox { background: #F0F0F0; border: 1px solid #8A8A8A; }"));

  auto* layout = new QVBoxLayout(this);
  // The 1-pixel margins keep the caption bar inside the 1-pixel border set by the style sheet; the
  // 12 at the bottom leaves room under the buttons.
  layout->setContentsMargins(1, 1, 1, 12);
  layout->setSpacing(12);
  layout->addWidget(new CaptionBar(QString::fromStdU16String(plan.caption), this));

  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("Message"));
  QFont mf = font();
  mf.setPointSize(12);
  message->setFont(mf);
  message->setTextFormat(Qt::RichText);
  // pre-wrap keeps the padding blanks that give short messages their width.
  message->setText(QStringLiteral("<div style=\"white-space:pre-wrap\">%1</div>")
                       .arg(QString::fromStdU16String(plan.message)));
  message->setContentsMargins(18, 6, 18, 6);
  message->setAlignment(Qt::AlignCenter);
  layout->addWidget(message);

  auto* row = new QHBoxLayout();
  row->setContentsMargins(12, 0, 12, 0);
  // The stretches on both sides of the buttons keep the row centred.
  row->addStretch(1);
  for (std::size_t i = 0; i < plan.buttons.size(); ++i) {
    const BoxButton& b = plan.buttons[i];
    auto* button = new QPushButton(QString::fromStdU16String(b.caption), this);
    button->setMinimumSize(88, 28);
    // With auto-default off, focus moving between buttons does not make each one the default; only
    // the plan's default answers Enter.
    button->setAutoDefault(false);
    // The code is copied so that the lambda does not depend on the plan after construction.
    const int result = b.result;
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    if (b.kind == mbCancel) has_cancel_ = true;
    row->addWidget(button);
    buttons_.push_back(button);
  }
  row->addStretch(1);
  layout->addLayout(row);

  // at() throws std::out_of_range when default_index is not a valid button index.
  default_button_ = buttons_.at(plan.default_index);
  default_button_->setDefault(true);
}

void TShowBoxForm::reject() {
  // Without a Cancel button, Escape does nothing and the box stays open; 2 is the code the Cancel
  // button returns.
  if (has_cancel_) done(2);
}

void TShowBoxForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The size is taken after the base showEvent, once the laid-out contents are known. Example: a
  // 300x150 box on an area centred at (960,540) moves to (810,465).
  adjustSize();
  // When the window has no screen yet, the primary screen is used; with no screen at all the box
  // keeps its position.
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  default_button_->setFocus(Qt::OtherFocusReason);
}

int ShowBoxWindow(const BoxPlan& plan) {
  // Without an application object, or off its thread, the plan is answered on stderr.
  if (QApplication::instance() == nullptr || QThread::currentThread() != QApplication::instance()->thread()) {
    return ShowBoxOnConsole(plan, stderr);
  }
  TShowBoxForm form(plan);
  // exec() blocks in a modal loop and returns the code passed to done().
  return form.exec();
}

// The previous backend returned by SetShowBoxBackend is dropped.
void InstallShowBoxWindow() { (void)SetShowBoxBackend(&ShowBoxWindow); }

}  // namespace vorn::shell
