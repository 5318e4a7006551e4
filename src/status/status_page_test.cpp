/*
 * Checks the embedded status page assets. Each path must give the expected content type and
 * recognisable content without a trailing NUL, and the path list must name each asset with the
 * page first. Unknown paths must find nothing, and every src or href in the page must resolve to a
 * served asset.
 */
#include "status/status_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace vorn::status {
namespace {

TEST(FindPageAssetTest, ServesThePageTheLibraryAndItsLicence) {
  struct Case {
    const char* path;
    const char* content_type;
    // The text may occur anywhere in the body, not only at its start.
    const char* starts_or_holds;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"/chart.min.js", "text/javascript; charset=utf-8", "Chart.js v"},
      {"/chart.js.copyright", "text/plain; charset=utf-8", "Permission is hereby granted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PageAsset* asset = FindPageAsset(c.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, c.content_type);
    EXPECT_NE(asset->body.find(c.starts_or_holds), std::string_view::npos);
    // The bytes end where the file ends: no terminator sent along.
    ASSERT_FALSE(asset->body.empty());
    // The body's size excludes any terminator byte.
    EXPECT_NE(asset->body.back(), '\0');
  }
}

TEST(PageAssetPathsTest, NamesEveryAssetOnceThePageFirst) {
  const std::vector<std::string_view> paths = PageAssetPaths();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/");
  for (std::string_view path : paths) EXPECT_NE(FindPageAsset(path), nullptr) << path;
}

TEST(FindPageAssetTest, KnowsNoOtherPath) {
  // Near misses, a relative climb and other endpoints' paths, none of which is in the table.
  for (const char* path : {"", "/index.html", "/chart.js", "/../chart.min.js", "/biolife", "/stat"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FindPageAsset(path), nullptr);
  }
}

TEST(StatusPageTest, EveryFileThePageLoadsIsServedAndNothingComesFromElsewhere) {
  const std::string page(FindPageAsset("/")->body);
  // Captures the value of each double-quoted src or href attribute.
  const std::regex link(R"re((?:src|href)="([^"]*)")re");
  int links = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1];
    SCOPED_TRACE(target);
    ++links;
    // An operator reads the page through an SSH tunnel on a server without
    // Internet: everything must come from this listener.
    EXPECT_EQ(target.rfind('/', 0), 0u);
    EXPECT_NE(FindPageAsset(target), nullptr);
  }
  // Requiring links makes a page whose links the regex no longer matches fail, instead of passing
  // with nothing checked.
  EXPECT_GE(links, 2);
  // The page must fetch its data from /stat.
  EXPECT_NE(page.find("fetch(\"/stat\""), std::string::npos);
}

}  // namespace
}  // namespace vorn::status
