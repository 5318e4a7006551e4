/*
 * Table-driven tests of each text and path helper, run through both the UTF-16 and the byte
 * overloads where both exist. A TempFolder check sets TMPDIR through a guard object that restores
 * the environment after each case. Each row gives the input, the arguments and the wanted output,
 * and the SCOPED_TRACE text names the failing row.
 */
#include "server/text_utils.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(PadRightTest, PadsOnlyShortTexts) {
  struct Case {
    std::u16string text;
    int width;
    std::u16string want;
  };
  // "Số" is two UTF-16 units, so a width of 4 adds two fill characters; widths of 0 and -3 leave
  // the text alone.
  const Case cases[] = {
      {u"Hello", 8, u"Hello..."},
      {u"", 3, u"..."},
      {u"Exact", 5, u"Exact"},
      {u"Longer than width", 4, u"Longer than width"},
      {u"Số", 4, u"Số.."},
      {u"x", 0, u"x"},
      {u"x", -3, u"x"},
  };
  for (const Case& c : cases) {
    // The trace narrows each UTF-16 unit to one char, which reads correctly only for the ASCII
    // rows.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(PadRight(c.text, c.width, u'.'), c.want);
  }
  // The message box pads to 40: a 5-character text grows, a 60-character one does not.
  EXPECT_EQ(PadRight(u"abcde", 40, u' ').size(), 40u);
  EXPECT_EQ(PadRight(std::u16string(60, u'a'), 40, u' ').size(), 60u);
}

TEST(AddTrailingDelimiterTest, TrimsAndKeepsThePathsOwnDelimiter) {
  struct Case {
    std::u16string path;
    std::u16string want;
  };
  // The rows cover trimming on both sides, a path that already ends in a delimiter, white space
  // only becoming empty, and "/mixed\end\" kept because it already ends in "\".
  const Case cases[] = {
      {u"  C:\\Data  ", u"C:\\Data\\"},
      {u"C:\\Data\\", u"C:\\Data\\"},
      {u"", u""},
      {u" \t\r\n ", u""},
      {u"/srv/vorn", u"/srv/vorn/"},
      {u"/srv/vorn/", u"/srv/vorn/"},
      {u"D:\\db", u"D:\\db\\"},
      {u"data", u"data/"},
      {u"/mixed\\end\\", u"/mixed\\end\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(AddTrailingDelimiter(std::u16string_view(c.path)), c.want);
    // The byte overload gets the same row narrowed to std::string; every row is ASCII, so both
    // overloads must give the same text.
    const std::string narrow(c.path.begin(), c.path.end());
    EXPECT_EQ(AddTrailingDelimiter(std::string_view(narrow)), std::string(c.want.begin(), c.want.end()));
  }
}

TEST(FolderOfPathTest, StopsAtTheLastDelimiter) {
  struct Case {
    std::u16string path;
    std::u16string want;
  };
  // "C:srv.exe" shows that ":" also counts as a delimiter; "/opt/vorn/" already ends in one and
  // comes back whole.
  const Case cases[] = {
      {u"C:\\App\\srv.exe", u"C:\\App\\"},
      {u"srv.exe", u""},
      {u"/opt/vorn/bin/VORNSERVER", u"/opt/vorn/bin/"},
      {u"/VORNSERVER", u"/"},
      {u"C:srv.exe", u"C:"},
      {u"/opt/vorn/", u"/opt/vorn/"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(FolderOfPath(std::u16string_view(c.path)), c.want);
    const std::string narrow(c.path.begin(), c.path.end());
    EXPECT_EQ(FolderOfPath(std::string_view(narrow)), std::string(c.want.begin(), c.want.end()));
  }
}

TEST(PosFromTest, FindsFromTheStartPosition) {
  struct Case {
    std::u16string sub, text;
    int start;
    int want;
  };
  // The rows cover case-sensitivity, a start at and just past a match, a start beyond the last
  // index where `sub` fits, and the refusals for empty, too long, zero and negative input.
  const Case cases[] = {
      {u"SERVERIP:", u"SERVERIP:10.0.0.1", 1, 1},
      {u"SERVERIP:", u"serverip:10.0.0.1", 1, 0},
      {u"SERVERIP:", u"  SERVERIP:10.0.0.5", 1, 3},
      {u"SERVERIP:", u"  SERVERIP:10.0.0.5", 3, 3},
      {u"SERVERIP:", u"  SERVERIP:10.0.0.5", 4, 0},
      {u"ab", u"xxabxxab", 4, 7},
      {u"ab", u"xxabxxab", 8, 0},  // would run past the end
      {u"ab", u"xxabxxab", 99, 0},
      {u"", u"abc", 1, 0},
      {u"abcd", u"abc", 1, 0},
      {u"abc", u"abc", 1, 1},
      {u"a", u"abc", 0, 0},
      {u"a", u"abc", -1, 0},
      {u"aab", u"aaab", 1, 2},  // a first-character match that fails must not skip ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " from " + std::to_string(c.start));
    EXPECT_EQ(PosFrom(c.sub, c.text, c.start), c.want);
    // ContainsFrom is checked against the same row: it must be true exactly when PosFrom is
    // nonzero.
    EXPECT_EQ(ContainsFrom(c.sub, c.text, c.start), c.want != 0);
  }
}

TEST(CopyRangeTest, CutsShortAtTheEnd) {
  struct Case {
    std::u16string text;
    int from, count;
    std::u16string want;
  };
  const Case cases[] = {
      {u"SERVERIP:10.0.0.1", 10, 8, u"10.0.0.1"},
      {u"SERVERIP:", 10, 0, u""},
      {u"SERVERIP:10.0.0.1", 10, 100, u"10.0.0.1"},
      {u"abc", 4, 1, u""},
      {u"abc", 3, 1, u"c"},
      {u"abc", 1, -2, u""},
      {u"abc", 0, 2, u"ab"},
      {u"", 1, 1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " " + std::to_string(c.from) + "," +
                 std::to_string(c.count));
    EXPECT_EQ(CopyRange(c.text, c.from, c.count), c.want);
  }
}

// Sets or clears TMPDIR for one test and puts the old value back.
class TmpDirOverride {
 public:
  explicit TmpDirOverride(const char* value) {
    // The old value is copied into a std::string because the text getenv points to may be
    // overwritten by the setenv below. An unset TMPDIR leaves old_ empty.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // Puts the saved value back, or unsets TMPDIR when it had no value before.
  ~TmpDirOverride() {
    if (old_) {
      setenv("TMPDIR", old_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  // Empty when TMPDIR was unset at construction.
  std::optional<std::string> old_;
};

TEST(TempFolderTest, EndsWithADelimiter) {
  struct Case {
    const char* tmpdir;
    std::string want;
  };
  // Both an unset and an empty TMPDIR fall back to "/tmp/"; a value that already ends in "/" gets
  // no second one.
  const Case cases[] = {
      {nullptr, "/tmp/"},
      {"", "/tmp/"},
      {"/var/tmp", "/var/tmp/"},
      {"/var/tmp/", "/var/tmp/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    // The guard lives for one pass of the loop, so each case starts from the environment the test
    // began with.
    TmpDirOverride env(c.tmpdir);
    EXPECT_EQ(TempFolderUtf8(), c.want);
    // The UTF-16 form must equal the UTF-8 form widened unit by unit, which is exact for these
    // ASCII paths.
    EXPECT_EQ(TempFolder(), std::u16string(c.want.begin(), c.want.end()));
  }
}

}  // namespace
}  // namespace vorn
