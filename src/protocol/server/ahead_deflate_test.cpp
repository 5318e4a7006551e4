// A dataset deflated while its rows go in must reach the client as exactly
// the code it writes, however its rows fall into chunks, and no chunk may be
// read after the rows let go of it.

#include "protocol/server/ahead_deflate.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "protocol/deflate/rpc_compression.h"
#include "protocol/value/dataset.h"
#include "protocol/value/scalar_values.h"
#include "protocol/value/value_holder.h"

namespace vorn {
namespace {

// What the appending side of a dataset looks like to the test.
struct RowSpec {
  int count = 0;             // rows of an id and a name
  int name_len = 20;         // units of each name
  int huge_row_at = -1;      // before this row, one bigger than a chunk
  int random_bytes = 0;      // a last row holding this many random bytes
};

void SetFields(TRpcDataSet& ds) {
  ds.SetField(u"ID", ft_Integer, 0, true);
  ds.SetField(u"NAME", ft_WideString, 100, false);
  ds.SetField(u"DATA", ft_VarBytes, 0, false);
}

void AppendRows(const RowSpec& spec, int first_id, TRpcDataSet& ds) {
  TRpcArray row;
  auto append = [&] {
    ds.AppendCodedRow(row);
    row.Clear();
  };
  for (int i = 0; i < spec.count; ++i) {
    if (i == spec.huge_row_at) {
      row.SetAsInteger(0, -1);
      row.SetAsString(2, std::u16string(TRpcCodedRows::kChunkBytes + 1000, u'z'));
      append();
    }
    row.SetAsInteger(0, first_id + i);
    row.SetAsText(1, u"Máy tính số " + std::u16string(static_cast<std::size_t>(spec.name_len),
                                                     static_cast<char16_t>(u'a' + i % 26)));
    append();
  }
  if (spec.random_bytes > 0) {
    std::mt19937 gen(7);
    std::u16string bytes(static_cast<std::size_t>(spec.random_bytes), u'\0');
    for (char16_t& c : bytes) c = static_cast<char16_t>(gen() & 0xFF);
    row.SetAsString(2, bytes);
    append();
  }
}

// The code of the rows `spec` makes from `first_id`, after those `before`
// makes, in a dataset with no deflater.
TRpcHugeString CodeOf(const RowSpec& spec, int first_id = 0, const RowSpec& before = {}) {
  TRpcDataSet ds;
  SetFields(ds);
  AppendRows(before, 0, ds);
  AppendRows(spec, first_id, ds);
  TRpcHugeString code;
  ds.to_Code(code);
  return code;
}

std::string Unpack(const std::string& body) {
  std::string out;
  EXPECT_TRUE(UncompressBody(body, 1 << 28, out));
  return out;
}

TEST(AheadDeflateTest, ReplyIsTheDataSetsCodeByTheCompressionRule) {
  struct Case {
    const char* name;
    RowSpec spec;
    bool compressed;
    int listen_after = 0;  // rows appended before the deflater is set
    TRpcCompressLevel level = TRpcCompressLevel::cDefault;
    bool nested = false;   // the result in one more holder, as a call read from a body gives it
  };
  const Case cases[] = {
      {"rows over several chunks", {40000, 30}, true},
      {"rows over a few pieces of one chunk", {3000, 30}, true},
      {"a row bigger than a chunk between others", {6000, 20, 3000}, true},
      {"set after chunks were sealed", {40000, 30}, true, 25000},
      {"fast level", {20000}, true, 0, TRpcCompressLevel::cFast},
      {"maximum level", {20000}, true, 0, TRpcCompressLevel::cMax},
      {"result in a holder in a holder", {20000}, true, 0, TRpcCompressLevel::cDefault, true},
      {"random bytes that do not compress", {1, 0, -1, 400000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcValue outer;
    TRpcValue* inner = &outer;
    if (c.nested) {
      inner = new TRpcValue;
      outer.SetAsObject(std::unique_ptr<TRpcValueObject>(inner));
    }
    TRpcValue& result = outer;
    TRpcDataSet& ds = *inner->NewDataSet();
    SetFields(ds);
    RowSpec before = c.spec;
    before.count = c.listen_after;
    before.random_bytes = 0;
    AppendRows(before, 0, ds);
    ds.CodedRows().SetListener(std::make_unique<AheadDeflater>(ZlibLevel(c.level)));
    RowSpec after = c.spec;
    after.count -= c.listen_after;
    after.huge_row_at -= c.listen_after;
    AppendRows(after, c.listen_after, ds);
    // From rows of their own: reading these would take them back from the deflater.
    const TRpcHugeString expected = CodeOf(after, c.listen_after, before);

    std::optional<std::string> reply = AheadDeflatedReply(result, c.level);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(HasCompressionMarker(*reply), c.compressed);
    if (c.compressed) {
      EXPECT_LT(reply->size(), expected.size() / 2);
      EXPECT_TRUE(Unpack(*reply) == expected.view());  // megabytes: no dump on failure
    } else {
      EXPECT_TRUE(*reply == expected.view());
    }
  }
}

TEST(AheadDeflateTest, NoReplyUnlessTheRowsWereDeflatedAheadAtThatLevel) {
  struct Case {
    const char* name;
    std::unique_ptr<AheadDeflater> deflater;
    TRpcCompressLevel reply_level;
    bool touch_rows = false;
    int rows = 20000;
  };
  Case cases[] = {
      {"no deflater", nullptr, TRpcCompressLevel::cDefault},
      {"rows within one chunk: deflated in one call as usual", std::make_unique<AheadDeflater>(-1),
       TRpcCompressLevel::cDefault, false, 1000},
      {"deflated at another level", std::make_unique<AheadDeflater>(1),
       TRpcCompressLevel::cDefault},
      {"reply not compressed", std::make_unique<AheadDeflater>(-1), TRpcCompressLevel::cNone},
      {"rows read back into objects", std::make_unique<AheadDeflater>(-1),
       TRpcCompressLevel::cDefault, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcValue result;
    TRpcDataSet& ds = *result.NewDataSet();
    SetFields(ds);
    ds.CodedRows().SetListener(std::move(c.deflater));
    AppendRows({c.rows}, 0, ds);
    if (c.touch_rows) {
      ds.SetRow(0);
      ASSERT_NE(ds.RowData(), nullptr);
    }
    const TRpcHugeString expected = CodeOf({c.rows});

    EXPECT_FALSE(AheadDeflatedReply(result, c.reply_level).has_value());
    TRpcHugeString after;
    ds.to_Code(after);
    EXPECT_TRUE(after.view() == expected.view());  // the result is left as it was
  }

  TRpcValue scalar;
  scalar.SetAsInteger(5);
  EXPECT_FALSE(AheadDeflatedReply(scalar, TRpcCompressLevel::cDefault).has_value());
}

// Run under the sanitizers, these catch a helper still reading a chunk that
// the rows have freed.
TEST(AheadDeflateTest, RowsClearedOrFreedWhileHelpersDeflate) {
  {
    TRpcValue result;
    TRpcDataSet& ds = *result.NewDataSet();
    SetFields(ds);
    ds.CodedRows().SetListener(std::make_unique<AheadDeflater>(9));
    AppendRows({60000, 30}, 0, ds);
  }  // freed with pieces queued and under way

  TRpcValue result;
  TRpcDataSet& ds = *result.NewDataSet();
  SetFields(ds);
  ds.CodedRows().SetListener(std::make_unique<AheadDeflater>(-1));
  AppendRows({60000, 30}, 0, ds);
  ds.Clear();  // as a copy into the dataset starts by clearing it
  SetFields(ds);
  AppendRows({30000, 10}, 500000, ds);
  const TRpcHugeString expected = CodeOf({30000, 10}, 500000);
  std::optional<std::string> reply = AheadDeflatedReply(result, TRpcCompressLevel::cDefault);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(Unpack(*reply) == expected.view());  // nothing of the cleared rows
}

}  // namespace
}  // namespace vorn
