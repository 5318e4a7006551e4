#ifndef VORN_SHELL_GUI_SHOW_BOX_FORM_H_
#define VORN_SHELL_GUI_SHOW_BOX_FORM_H_

#include <QDialog>
#include <QPushButton>
#include <vector>

#include "shell/show_box.h"

namespace vorn::shell {

// The message box window: an orange gradient caption bar, the message in a
// 12 point font, the buttons in their fixed order; centred on the screen,
// on top of other windows, modal. GUI thread only.
class TShowBoxForm : public QDialog {
 public:
  explicit TShowBoxForm(const BoxPlan& plan, QWidget* parent = nullptr);

  // The buttons in the order shown.
  [[nodiscard]] const std::vector<QPushButton*>& Buttons() const { return buttons_; }
  [[nodiscard]] QPushButton* DefaultButton() const { return default_button_; }

  // Escape answers like the Cancel button when the box has one; otherwise
  // the box stays open until a button is pressed.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<QPushButton*> buttons_;  // owned by the form
  QPushButton* default_button_ = nullptr;
  bool has_cancel_ = false;
};

// Shows `plan` in a TShowBoxForm and returns the pressed button's code. Off
// the GUI thread, or without an application object, it falls back to the
// console form.
int ShowBoxWindow(const BoxPlan& plan);

// Makes ShowBox use the window from now on.
void InstallShowBoxWindow();

}  // namespace vorn::shell

#endif  // VORN_SHELL_GUI_SHOW_BOX_FORM_H_
