/*
 * Checks the box plan's button order, captions, result codes, default and padding. It then checks
 * the console output, the switch between backend and console, and the UTF-16 to UTF-8 encoding.
 */
#include "shell/show_box.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vorn::shell {
namespace {

std::vector<std::u16string> Captions(const BoxPlan& plan) {
  std::vector<std::u16string> out;
  for (const BoxButton& b : plan.buttons) out.push_back(b.caption);
  return out;
}

std::vector<int> Results(const BoxPlan& plan) {
  std::vector<int> out;
  for (const BoxButton& b : plan.buttons) out.push_back(b.result);
  return out;
}

TEST(PlanShowBox, AddsButtonsInTheirFixedOrderWithCaptionsAndResults) {
  // Every known kind, bits 0 through 10, so all 11 buttons appear in the table's adding order.
  const TMsgDlgButtons all = (TMsgDlgButtons{1} << 11) - 1;
  BoxPlan plan = PlanShowBox(u"C", u"T", all, mbOK);
  EXPECT_EQ(Captions(plan),
            (std::vector<std::u16string>{u"&Quay ra", u"&Hủy bỏ", u"Có", u"&Không", u"Hủy bỏ", u"Thử lại",
                                         u"Bỏ qua", u"Tất cả", u"Bỏ qua tất cả", u"Đồng ý tất cả", u"Help"}));
  EXPECT_EQ(Results(plan), (std::vector<int>{1, 2, 6, 7, 3, 4, 5, 12, 13, 14, 0}));
}

TEST(PlanShowBox, DefaultIsTheNamedButtonWhenAddedElseTheFirst) {
  struct Case {
    const char* name;
    TMsgDlgButtons buttons;
    TMsgDlgBtn def;
    std::vector<std::u16string> captions;
    std::size_t default_index;
    int default_result;
  };
  // In the bit-order case the set holds No, Yes and Cancel, but the adding order is Cancel, Yes,
  // No, so the default No lands at index 2 with code 7. A set holding only bit 20 has no known
  // kind and gets OK.
  const std::vector<Case> cases = {
      {"OK and Cancel, Cancel default", ButtonSet({mbOK, mbCancel}), mbCancel, {u"&Quay ra", u"&Hủy bỏ"}, 1, 2},
      {"OK alone", ButtonSet({mbOK}), mbOK, {u"&Quay ra"}, 0, 1},
      {"default not in the set: first added", ButtonSet({mbYes, mbNo}), mbCancel, {u"Có", u"&Không"}, 0, 6},
      {"bit order is not adding order", ButtonSet({mbNo, mbYes, mbCancel}), mbNo,
       {u"&Hủy bỏ", u"Có", u"&Không"}, 2, 7},
      {"help only", ButtonSet({mbHelp}), mbHelp, {u"Help"}, 0, 0},
      {"empty set gets OK so the box can close", 0, mbYes, {u"&Quay ra"}, 0, 1},
      {"unknown bits only", TMsgDlgButtons{1} << 20, mbOK, {u"&Quay ra"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxPlan plan = PlanShowBox(u"Chú ý", u"x", c.buttons, c.def);
    EXPECT_EQ(Captions(plan), c.captions);
    EXPECT_EQ(plan.default_index, c.default_index);
    EXPECT_EQ(plan.DefaultResult(), c.default_result);
  }
}

TEST(PlanShowBox, PadsShortMessagesToFortyCharacters) {
  struct Case {
    std::u16string text;
    std::u16string shown;
  };
  // A message longer than 40 characters, here 60, is kept whole rather than cut.
  const std::u16string sixty(60, u'ư');
  const std::vector<Case> cases = {
      {u"Hello", u"Hello" + std::u16string(35, u' ')},
      {u"", std::u16string(40, u' ')},
      {std::u16string(40, u'a'), std::u16string(40, u'a')},
      {sixty, sixty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    BoxPlan plan = PlanShowBox(u"C", c.text, ButtonSet({mbOK}), mbOK);
    EXPECT_EQ(plan.message, c.shown);
    EXPECT_EQ(plan.caption, u"C");
  }
}

std::string ConsoleOutput(const BoxPlan& plan, int* result) {
  char* buf = nullptr;
  std::size_t size = 0;
  // Reading buf and size after fclose gives the final text; the buffer belongs to the caller and
  // is freed here.
  std::FILE* out = open_memstream(&buf, &size);
  *result = ShowBoxOnConsole(plan, out);
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

TEST(ShowBoxOnConsole, WritesCaptionAndMessageAndAnswersTheDefault) {
  int result = -1;
  std::string text = ConsoleOutput(
      PlanShowBox(u"Chú ý", u"Thông tin về máy chủ sai", ButtonSet({mbOK, mbCancel}), mbCancel), &result);
  // The padding to 40 characters is stripped on the console, and Cancel, the default, answers 2.
  EXPECT_EQ(text, "Chú ý: Thông tin về máy chủ sai\n");
  EXPECT_EQ(result, 2);
}

TEST(ShowBox, UsesTheInstalledBackendAndFallsBackToTheConsole) {
  BoxPlan seen;
  ShowBoxBackend previous = SetShowBoxBackend([&](const BoxPlan& plan) {
    seen = plan;
    return 7;
  });
  EXPECT_EQ(ShowBox(u"Cap", u"Text", ButtonSet({mbYes, mbNo}), mbNo), 7);
  EXPECT_EQ(seen.caption, u"Cap");
  // Yes is added before No, so the default No sits at index 1.
  EXPECT_EQ(seen.default_index, 1u);
  (void)SetShowBoxBackend(previous);
  // Back to the console: the default button's code.
  EXPECT_EQ(ShowBox(u"Cap", u"Text", ButtonSet({mbYes, mbNo}), mbNo), 7);
  // Without a backend the console answers with the default button. No gives 7, the same code the
  // backend returned, and Ignore gives 5.
  EXPECT_EQ(ShowBox(u"Cap", u"Text", ButtonSet({mbRetry, mbIgnore}), mbIgnore), 5);
}

TEST(Utf16ToUtf8, EncodesEveryPlane) {
  EXPECT_EQ(Utf16ToUtf8(u"Máy chủ"), "Máy chủ");
  // U+1F600 is stored as a surrogate pair and comes out as four bytes; a lone 0xD800 becomes
  // U+FFFD, three bytes.
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vorn::shell
