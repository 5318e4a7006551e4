#include "protocol/deflate/deflate_piece.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/deflate/deflate_block_scan.h"
#include "protocol/deflate/rpc_compression.h"

namespace vorn {
namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Dataset-like code: names and values repeat with variation.
std::string CodeRows(std::size_t n, int first_row = 0) {
  std::string s;
  for (int row = first_row; s.size() < n; ++row) {
    s += "AR=3;I=" + std::to_string(row) + ";T=23\"Máy tính số " + std::to_string(row % 977) +
         "\";F=" + std::to_string(1250000 + row * 3) + ".25;";
  }
  s.resize(n);
  return s;
}

// Raw deflate by zlib itself, with `flush` after `first` and Z_FINISH after
// `second`; `split` receives the output size at the flush.
std::string ZlibRaw(std::string_view first, std::string_view second, int flush, int strategy,
                    int level, std::size_t* split) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::string out(deflateBound(&zs, first.size() + second.size()) + 64, '\0');
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first.data()));
  zs.avail_in = static_cast<uInt>(first.size());
  EXPECT_EQ(deflate(&zs, flush), Z_OK);
  *split = out.size() - zs.avail_out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(second.data()));
  zs.avail_in = static_cast<uInt>(second.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

// A stream whose last block is known to start at a byte: everything before
// it was flushed to a byte boundary. Each kind of block is the last one
// somewhere: stored (level 0), fixed and dynamic codes, a lone end code.
TEST(ScanDeflateBlocksTest, FindsTheLastBlockOfZlibsStreams) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    int level;
    int strategy;
  };
  const Case cases[] = {
      {"dynamic after dynamic", CodeRows(50000), CodeRows(10000, 7000), 6, Z_DEFAULT_STRATEGY},
      {"fixed codes", CodeRows(3000), CodeRows(2000, 99), 6, Z_FIXED},
      {"literals only", CodeRows(20000), RandomBytes(3000, 4), 6, Z_HUFFMAN_ONLY},
      {"stored", RandomBytes(70000, 1), RandomBytes(100000, 2), 0, Z_DEFAULT_STRATEGY},
      {"empty last block", CodeRows(9000), "", 6, Z_DEFAULT_STRATEGY},
      {"nothing before", "", CodeRows(12345), 9, Z_DEFAULT_STRATEGY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t split = 0;
    const std::string stream =
        ZlibRaw(c.first, c.second, Z_FULL_FLUSH, c.strategy, c.level, &split);
    const auto last = ScanDeflateBlocks(stream);
    ASSERT_TRUE(last.has_value());
    // zlib puts up to 64 KiB in one stored block; a longer second half has
    // blocks of its own before the last one.
    if (c.level != 0) {
      EXPECT_EQ(last->final_bit, split * 8);
    } else {
      EXPECT_GE(last->final_bit, split * 8);
    }
    EXPECT_EQ((last->end_bit + 7) / 8, stream.size());
  }
}

TEST(ScanDeflateBlocksTest, RefusesWhatIsNotOneWholeStream) {
  std::size_t split = 0;
  const std::string good = ZlibRaw(CodeRows(30000), CodeRows(30000, 5), Z_SYNC_FLUSH,
                                   Z_DEFAULT_STRATEGY, 6, &split);
  std::string bad_nlen = ZlibRaw("", "stored", Z_FULL_FLUSH, Z_DEFAULT_STRATEGY, 0, &split);
  bad_nlen[3] = static_cast<char>(bad_nlen[3] ^ 1);
  struct Case {
    const char* name;
    std::string stream;
  };
  const Case cases[] = {
      {"empty", ""},
      {"reserved block type", "\x07"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"a byte after the end", good + '\0'},
      {"no final block", good.substr(0, split)},
      {"stored length check broken", bad_nlen},
      {"random bytes", RandomBytes(4096, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ScanDeflateBlocks(c.stream).has_value());
  }
  EXPECT_TRUE(ScanDeflateBlocks(good).has_value());
}

// Joins pieces as the reply does and inflates the stream with zlib.
std::string JoinAndInflate(const std::vector<std::string>& pieces, int level) {
  std::string stream;
  AppendZlibHeader(level, stream);
  std::string all;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    AppendDeflatePiece(pieces[i], level, i + 1 == pieces.size(), stream);
    all += pieces[i];
  }
  if (pieces.empty()) AppendFinalBlock(stream);
  AppendAdler32Trailer(Adler32(all), stream);
  std::string out;
  EXPECT_TRUE(ZlibDecompress(stream, all.size() + 1, out));
  return out;
}

// Every way a piece can end within its last byte, empty and one-byte
// pieces, stored (incompressible) pieces, and pieces longer than the blocks
// libdeflate cuts: zlib's inflater reads each chain back whole.
TEST(AppendDeflatePieceTest, ChainsOfPiecesInflateWithZlib) {
  std::vector<std::vector<std::string>> chains;
  for (std::size_t n = 1; n <= 64; ++n) {
    chains.push_back({CodeRows(n * 37), RandomBytes(n, static_cast<unsigned>(n)), CodeRows(n, 3)});
  }
  chains.push_back({});
  chains.push_back({""});
  chains.push_back({"", "x", "", "abc"});
  chains.push_back({CodeRows(1 << 20), CodeRows(300000, 11), RandomBytes(200000, 3), "tail"});
  chains.push_back({RandomBytes(70000, 5), RandomBytes(70000, 6)});
  for (int level : {0, 1, Z_DEFAULT_COMPRESSION, 9}) {
    for (std::size_t i = 0; i < chains.size(); ++i) {
      SCOPED_TRACE("level " + std::to_string(level) + ", chain " + std::to_string(i));
      std::string all;
      for (const std::string& piece : chains[i]) all += piece;
      EXPECT_TRUE(JoinAndInflate(chains[i], level) == all);
    }
  }
}

// A piece of code is compressed, not stored: the way out for a piece that
// does not scan would cost its whole length.
TEST(AppendDeflatePieceTest, OpenPiecesOfCodeAreCompressed) {
  for (std::size_t n : {std::size_t{1000}, std::size_t{128 * 1024}, std::size_t{700000}}) {
    SCOPED_TRACE(n);
    std::string out;
    AppendDeflatePiece(CodeRows(n), Z_DEFAULT_COMPRESSION, false, out);
    EXPECT_LT(out.size(), n / 3);
  }
}

// A job that is behind (every piece still waiting when Finish comes)
// writes its pieces at its catch-up level, and the stream stays whole.
TEST(PieceDeflateJobTest, PiecesLeftBehindAreDeflatedAtTheCatchUpLevel) {
  struct Case {
    int level;
    int catch_up_level;
  };
  const Case cases[] = {
      {Z_DEFAULT_COMPRESSION, 1},
      {9, 9},
      {0, 0},
  };
  const std::string head = "DS=2;";
  const std::vector<std::string> pieces = {CodeRows(70000), CodeRows(70000, 50), CodeRows(9000, 7)};
  std::string all = head;
  for (const std::string& piece : pieces) all += piece;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    PieceDeflateJob job(c.level, c.catch_up_level);
    for (const std::string& piece : pieces) job.Add(piece, false);
    const std::string stream = job.Finish(head);

    std::string expected;
    AppendZlibHeader(c.level, expected);
    AppendDeflatePiece(head, c.level, false, expected);
    for (const std::string& piece : pieces) AppendDeflatePiece(piece, c.catch_up_level, false, expected);
    AppendFinalBlock(expected);
    AppendAdler32Trailer(Adler32(all), expected);
    EXPECT_TRUE(stream == expected);

    std::string inflated;
    EXPECT_TRUE(ZlibDecompress(stream, all.size() + 1, inflated));
    EXPECT_TRUE(inflated == all);
  }
}

// A helper that keeps up (nothing waits behind the piece it claims) writes
// at the stream's own level: the catch-up is for when the code comes faster.
TEST(PieceDeflateJobTest, APieceClaimedWithNothingBehindItKeepsTheDefaultLevel) {
  const std::string piece = CodeRows(70000);
  PieceDeflateJob job(Z_DEFAULT_COMPRESSION, 1);
  job.Add(piece, true);
  ASSERT_TRUE(job.WorkOne());
  const std::string stream = job.Finish("");

  std::string expected;
  AppendZlibHeader(Z_DEFAULT_COMPRESSION, expected);
  AppendDeflatePiece(piece, Z_DEFAULT_COMPRESSION, true, expected);
  AppendAdler32Trailer(Adler32(piece), expected);
  EXPECT_TRUE(stream == expected);
}

// What an owner got back from a job, by the address of the bytes.
std::vector<const char*>& GivenBack() {
  static std::vector<const char*> given;
  return given;
}
void RecordGiveBack(std::string&& bytes) { GivenBack().push_back(bytes.data()); }

// Input the job owns goes back as soon as nothing will read it, and not
// before: a helper may still be deflating one of its pieces.
TEST(PieceDeflateJobTest, OwnedInputGoesBackOnceItsLastPieceIsDeflated) {
  struct Case {
    const char* name;
    int deflated_before_own;  // of the owned input's three pieces
    bool cancel;              // instead of finishing
    int given_at_own;         // times the input is given back by Own itself
  };
  const Case cases[] = {
      {"none deflated yet", 0, false, 0},
      {"one still to deflate", 2, false, 0},
      {"all deflated already", 3, false, 1},
      {"cancelled with pieces left", 1, true, 0},
  };
  const std::string first = CodeRows(30000, 900);  // not owned: read until Finish
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GivenBack().clear();
    std::string owned = CodeRows(90000);
    const std::string copy = owned;
    const char* bytes = owned.data();
    PieceDeflateJob job(Z_DEFAULT_COMPRESSION);
    job.Add(first, false);
    ASSERT_TRUE(job.WorkOne());
    for (int i = 0; i < 3; ++i) job.Add(std::string_view(owned).substr(30000 * i, 30000), false);
    for (int i = 0; i < c.deflated_before_own; ++i) ASSERT_TRUE(job.WorkOne());

    job.Own(std::move(owned), &RecordGiveBack);
    EXPECT_EQ(GivenBack().size(), static_cast<std::size_t>(c.given_at_own));
    if (c.cancel) {
      job.Cancel();
      EXPECT_EQ(GivenBack(), std::vector<const char*>{bytes});
      continue;
    }
    for (int i = c.deflated_before_own; i < 2; ++i) ASSERT_TRUE(job.WorkOne());
    EXPECT_EQ(GivenBack().size(), static_cast<std::size_t>(c.given_at_own));
    const std::string stream = job.Finish("");
    EXPECT_EQ(GivenBack(), std::vector<const char*>{bytes});

    std::string inflated;
    EXPECT_TRUE(ZlibDecompress(stream, 1 << 20, inflated));
    EXPECT_TRUE(inflated == first + copy);
  }
}

TEST(DeflateCompressorTest, LevelsAndLeases) {
  for (int level : {-2, 10, 12}) {
    SCOPED_TRACE(level);
    EXPECT_THROW(DeflateCompressor{level}, std::invalid_argument);
  }
  for (int round = 0; round < 3; ++round) {  // the second and third from the store
    SCOPED_TRACE(round);
    const DeflateCompressor a(-1);
    const DeflateCompressor b(kLibdeflateDefaultLevel);
    const DeflateCompressor c(1);
    ASSERT_NE(a.get(), nullptr);
    EXPECT_NE(a.get(), b.get()) << "two leases at once never share a compressor";
    EXPECT_NE(a.get(), c.get());
  }
}

}  // namespace
}  // namespace vorn
