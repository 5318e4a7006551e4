#include "protocol/deflate/rpc_compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <future>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/deflate/helper_threads.h"
#include "protocol/deflate/parallel_deflate.h"

namespace vorn {
namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string Repeated(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "I=12345;T=5\"hello\";";
  s.resize(n);
  return s;
}

// zlib's one-call API uses window 15 and memory level 8 with the default
// strategy, so it is the reference for the stream the server must send.
std::string Reference(std::string_view data, int level) {
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
            Z_OK);
  out.resize(len);
  return out;
}

// Rows of dataset-like code: field names and values repeat with variation.
std::string CodeRows(std::size_t n) {
  std::string s;
  for (int row = 0; s.size() < n; ++row) {
    s += "I=" + std::to_string(row) + ";T=11\"TS-" + std::to_string(100000 + row) +
         "\";T=19\"Ban lam viec so " + std::to_string(row % 977) + "\";F=" +
         std::to_string(1250000 + row * 3) + ".25;";
  }
  s.resize(n);
  return s;
}

// The header zlib itself writes at `level` with window 15.
// The most a reply may take where zlib makes `zlib_size` of the same input
// at the same level: no more with libdeflate; a little more with the zlib
// stand-in of builds without it (VORN_DEFLATE_SIZE_SLACK, set by the build).
std::size_t NoLargerThan(std::size_t zlib_size) {
  return static_cast<std::size_t>(static_cast<double>(zlib_size) * VORN_DEFLATE_SIZE_SLACK);
}

std::string ZlibHeader(int level) { return Reference("x", level).substr(0, 2); }

std::string BigEndianAdler(std::string_view data) {
  const uLong a = adler32_z(1, reinterpret_cast<const Bytef*>(data.data()), data.size());
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((a >> shift) & 0xFF));
  return out;
}

// `stream` must be a zlib stream of `data` as zlib would frame it at `level`.
void ExpectStreamOf(const std::string& stream, const std::string& data, int level) {
  ASSERT_GE(stream.size(), 6u);
  EXPECT_EQ(stream.substr(0, 2), ZlibHeader(level));
  EXPECT_EQ(stream.substr(stream.size() - 4), BigEndianAdler(data));
  std::string out;
  ASSERT_TRUE(ZlibDecompress(stream, data.size() + 1, out));
  EXPECT_TRUE(out == data) << "inflated " << out.size() << " bytes of " << data.size();
}

TEST(CompressResultTest, ThresholdAndLevels) {
  struct Case {
    const char* name;
    std::string code;
    TRpcCompressLevel level;
    bool compressed;
  };
  const Case cases[] = {
      {"empty", "", TRpcCompressLevel::cDefault, false},
      {"255 compressible bytes stay plain", Repeated(255), TRpcCompressLevel::cDefault, false},
      {"256 compressible bytes", Repeated(256), TRpcCompressLevel::cDefault, true},
      {"large, fast", Repeated(100000), TRpcCompressLevel::cFast, true},
      {"large, max", Repeated(100000), TRpcCompressLevel::cMax, true},
      {"large, but compression off", Repeated(100000), TRpcCompressLevel::cNone, false},
      {"256 random bytes do not shrink", RandomBytes(256, 1), TRpcCompressLevel::cDefault, false},
      {"64 KiB random bytes do not shrink", RandomBytes(65536, 2), TRpcCompressLevel::cMax, false},
      {"1 MiB of code, cut into pieces", CodeRows(1 << 20), TRpcCompressLevel::cDefault, true},
      {"1 MiB random bytes do not shrink", RandomBytes(1 << 20, 3), TRpcCompressLevel::cDefault,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = CompressResult(c.code, c.level);
    if (!c.compressed) {
      EXPECT_EQ(body, c.code);
      continue;
    }
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), '\0');
    const std::string stream = body.substr(0, body.size() - 1);
    ExpectStreamOf(stream, c.code, ZlibLevel(c.level));
    EXPECT_LE(stream.size(), NoLargerThan(Reference(c.code, ZlibLevel(c.level)).size()))
        << "larger than zlib makes at the same level";
    EXPECT_LT(body.size(), c.code.size());
  }
}

TEST(CompressResultTest, LevelNumbers) {
  EXPECT_EQ(ZlibLevel(TRpcCompressLevel::cFast), 1);
  EXPECT_EQ(ZlibLevel(TRpcCompressLevel::cDefault), -1);
  EXPECT_EQ(ZlibLevel(TRpcCompressLevel::cMax), 9);
}

// The stream plus its marker must be shorter than the plain code: a stream of
// exactly n - 1 bytes saves nothing and is not sent; one of n - 2 is.
TEST(CompressResultTest, SavingRuleAtItsEdge) {
  bool saw_equal = false;
  bool saw_one_shorter = false;
  const std::string noise = RandomBytes(400, 7);
  for (std::size_t zeros = 0; zeros < 200 && !(saw_equal && saw_one_shorter); ++zeros) {
    const std::string code = std::string(zeros, 'a') + noise;
    const std::size_t z = ZlibCompress(code, ZlibLevel(TRpcCompressLevel::cDefault)).size();
    const std::string body = CompressResult(code, TRpcCompressLevel::cDefault);
    if (z == code.size() - 1) {
      saw_equal = true;
      EXPECT_EQ(body, code) << "zeros=" << zeros;
    } else if (z == code.size() - 2) {
      saw_one_shorter = true;
      EXPECT_EQ(body.size(), code.size() - 1) << "zeros=" << zeros;
      EXPECT_EQ(body.back(), '\0');
    }
  }
  EXPECT_TRUE(saw_equal);
  EXPECT_TRUE(saw_one_shorter);
}

TEST(UncompressBodyTest, MarkerRule) {
  const std::string plain = Repeated(5000);
  const std::string stream = ZlibCompress(plain, 6);
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    std::string expected;
  };
  const Case cases[] = {
      {"no marker: body as is", "I=5;", true, "I=5;"},
      {"empty body", "", true, ""},
      {"stream plus marker", stream + std::string(1, '\0'), true, plain},
      {"single zero byte", std::string(1, '\0'), false, ""},
      {"garbage plus marker", std::string("not zlib") + std::string(1, '\0'), false, ""},
      {"cut-off stream", stream.substr(0, stream.size() / 2) + std::string(1, '\0'), false, ""},
      {"bytes after the stream's end", stream + "xx" + std::string(1, '\0'), false, ""},
      {"stream without its marker is plain", stream, true, stream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(UncompressBody(c.body, 1 << 20, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST(UncompressBodyTest, OutputCap) {
  const std::string zeros(4 << 20, '\0');
  const std::string body = ZlibCompress(zeros, 9) + std::string(1, '\0');
  ASSERT_LT(body.size(), 10000u);  // a small body that expands a lot
  std::string out;
  EXPECT_FALSE(UncompressBody(body, (4 << 20) - 1, out));
  EXPECT_TRUE(UncompressBody(body, 4 << 20, out));
  EXPECT_EQ(out, zeros);
}

// The first output buffer holds 64 KiB or eight times the stream; bodies
// around that size and around the limit take different paths.
TEST(ZlibInflateTest, OutcomesAroundTheFirstBufferAndTheLimit) {
  constexpr std::size_t kGuess = 64 << 10;
  const std::string exactly_guess = Repeated(kGuess);
  const std::string past_guess = Repeated(5 * kGuess + 17);
  const std::string zeros(3 << 20, '\0');
  const std::string past_stream = ZlibCompress(past_guess, 9);
  struct Case {
    const char* name;
    std::string stream;
    std::size_t limit;
    InflateOutcome outcome;
    std::string expected;
  };
  const Case cases[] = {
      {"fits the first buffer", ZlibCompress("I=5;", 6), 1 << 20, InflateOutcome::kDone, "I=5;"},
      {"fills the first buffer exactly", ZlibCompress(exactly_guess, 9), 1 << 20, InflateOutcome::kDone,
       exactly_guess},
      {"runs past the first buffer", past_stream, 1 << 20, InflateOutcome::kDone, past_guess},
      {"runs past it to the limit exactly", past_stream, past_guess.size(), InflateOutcome::kDone, past_guess},
      {"one byte past the limit", past_stream, past_guess.size() - 1, InflateOutcome::kPastLimit, ""},
      {"limit inside the first buffer", ZlibCompress(exactly_guess, 9), kGuess - 1, InflateOutcome::kPastLimit,
       ""},
      {"a bomb far past the limit", ZlibCompress(zeros, 9), 1 << 20, InflateOutcome::kPastLimit, ""},
      {"nothing allowed, nothing inflated", ZlibCompress("", 6), 0, InflateOutcome::kDone, ""},
      {"nothing allowed, one byte", ZlibCompress("x", 6), 0, InflateOutcome::kPastLimit, ""},
      {"cut off past the first buffer", past_stream.substr(0, past_stream.size() - 5), 1 << 20,
       InflateOutcome::kMalformed, ""},
      {"bytes after a stream past the first buffer", past_stream + "x", 1 << 20, InflateOutcome::kMalformed, ""},
      {"not a stream", "not zlib at all", 1 << 20, InflateOutcome::kMalformed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "left over";
    EXPECT_EQ(ZlibInflate(c.stream, c.limit, out), c.outcome);
    EXPECT_EQ(out, c.expected);
    // A refused stream gives back what it took.
    if (c.outcome != InflateOutcome::kDone) {
      EXPECT_LT(out.capacity(), 64u);
    }
  }
}

TEST(InflateBodyTest, TellsALimitFromAFault) {
  const std::string bomb = ZlibCompress(std::string(1 << 20, '\0'), 9) + std::string(1, '\0');
  std::string out;
  EXPECT_EQ(InflateBody(bomb, 1000, out), InflateOutcome::kPastLimit);
  EXPECT_EQ(InflateBody(std::string("junk") + std::string(1, '\0'), 1000, out), InflateOutcome::kMalformed);
  EXPECT_EQ(InflateBody("I=5;", 3, out), InflateOutcome::kDone) << "a plain body is not inflated";
  EXPECT_EQ(out, "I=5;");
}

TEST(UncompressBodyTest, RoundTripsWhatTheServerSends) {
  for (std::size_t n : {256u, 1000u, 70000u, 3000000u}) {
    SCOPED_TRACE(n);
    const std::string code = Repeated(n);
    const std::string body = CompressResult(code, TRpcCompressLevel::cMax);
    std::string out;
    ASSERT_TRUE(UncompressBody(body, 1 << 26, out));
    EXPECT_EQ(out, code);
  }
}

// Sizes around the point where deflate goes parallel and around the cuts
// between pieces; every stream must carry zlib's header for its level and
// the Adler-32 of the whole input, and inflate back to the input.
TEST(ZlibCompressTest, RoundTripsAroundThresholdsAndCuts) {
  const std::size_t most_pieces = HelperThreads::Count() + 1;
  struct Case {
    std::string name;
    std::string data;
    bool code;  // compressible like real replies: no larger than zlib makes
  };
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"one byte", "x", false},
      {"below the parallel threshold", CodeRows(kParallelDeflateMin - 1), true},
      {"at the parallel threshold", CodeRows(kParallelDeflateMin), true},
      {"just past the threshold", CodeRows(kParallelDeflateMin + 1), true},
      {"full pieces plus one byte", CodeRows(most_pieces * kDeflatePieceMin + 1), true},
      {"full pieces less one byte", CodeRows(most_pieces * kDeflatePieceMin - 1), true},
      {"3 MiB incompressible", RandomBytes(3 << 20, 11), false},
      // So repetitive that each piece's own block tables outweigh the rest.
      {"4 MiB of one repeated row", Repeated(4 << 20), false},
      {"2 MiB of code", CodeRows(2 << 20), true},
  };
  for (const Case& c : cases) {
    for (int level : {1, Z_DEFAULT_COMPRESSION, 9}) {
      SCOPED_TRACE(c.name + ", level " + std::to_string(level));
      const std::string stream = ZlibCompress(c.data, level);
      ExpectStreamOf(stream, c.data, level);
      if (c.code) {
        EXPECT_LE(stream.size(), NoLargerThan(Reference(c.data, level).size()))
            << "larger than zlib makes at the same level";
      }
    }
  }
}

// Piece counts past what this machine would pick, and degenerate ones. One
// piece of code is no larger than zlib's own single call writes.
TEST(ZlibCompressTest, AnyPieceCountGivesTheSameContent) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t pieces;
  };
  const std::string code = CodeRows(700001);  // not a multiple of any count below
  const Case cases[] = {
      {"one piece", code, 1},
      {"two pieces", code, 2},
      {"three pieces", code, 3},
      {"seven pieces", code, 7},
      {"pieces under a window long", code, 40},
      {"zero pieces means one", code, 0},
      {"more pieces than bytes", "abcde", 16},
      {"empty input", "", 4},
      {"incompressible, stored level", RandomBytes(300000, 5), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int level : {0, 1, Z_DEFAULT_COMPRESSION, 9}) {
      SCOPED_TRACE(level);
      const std::string stream = ParallelDeflate(c.data, level, c.pieces);
      ExpectStreamOf(stream, c.data, level);
      if (c.pieces <= 1 && level != 0) {
        EXPECT_LE(stream.size(), NoLargerThan(Reference(c.data, level).size()))
            << "larger than zlib makes at the same level";
      }
    }
  }
}

// Each piece starts afresh, so a 16 KiB random block repeated, which a
// single call compresses to about one block, costs about one block per
// piece; no more (a piece that fell back to stored bytes would cost its
// whole length).
TEST(ZlibCompressTest, PiecesCostAtMostTheirOwnStart) {
  const std::string block = RandomBytes(16 * 1024, 21);
  std::string data;
  while (data.size() < 1024 * 1024) data += block;
  const std::size_t single = Reference(data, Z_DEFAULT_COMPRESSION).size();
  for (std::size_t pieces : {2u, 4u, 8u}) {
    SCOPED_TRACE(pieces);
    const std::string stream = ParallelDeflate(data, Z_DEFAULT_COMPRESSION, pieces);
    ExpectStreamOf(stream, data, Z_DEFAULT_COMPRESSION);
    EXPECT_LT(stream.size(), single + pieces * (block.size() + 1024));
  }
}

TEST(ZlibCompressTest, DamagedStreamsFailToInflate) {
  const std::string data = CodeRows(600000);
  const std::string stream = ParallelDeflate(data, Z_DEFAULT_COMPRESSION, 4);
  struct Case {
    const char* name;
    std::size_t at;
  };
  const Case cases[] = {
      {"last byte of the Adler-32", stream.size() - 1},
      {"first byte of the Adler-32", stream.size() - 4},
      {"header", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = stream;
    bad[c.at] = static_cast<char>(bad[c.at] ^ 0x01);
    std::string out;
    EXPECT_FALSE(ZlibDecompress(bad, data.size() + 1, out));
  }
  std::string out;
  EXPECT_FALSE(ZlibDecompress(stream.substr(0, stream.size() - 4), data.size() + 1, out))
      << "a stream without its Adler-32 is cut off";
}

TEST(ZlibCompressTest, UnknownLevelIsRefused) {
  for (std::size_t n : {std::size_t{1000}, kParallelDeflateMin * 2}) {
    SCOPED_TRACE(n);
    const std::string data = CodeRows(n);
    EXPECT_THROW((void)ZlibCompress(data, 10), std::invalid_argument);
    EXPECT_THROW((void)ZlibCompress(data, -2), std::invalid_argument);
  }
}

TEST(ZlibCompressTest, PieceCountFollowsSizeAndHelpers) {
  for (std::size_t n : {std::size_t{0}, kDeflatePieceMin, kParallelDeflateMin - 1,
                        kParallelDeflateMin, std::size_t{1500000}, std::size_t{1} << 40}) {
    SCOPED_TRACE(n);
    const std::size_t pieces = DeflatePieceCount(n);
    EXPECT_GE(pieces, 1u);
    EXPECT_LE(pieces, HelperThreads::Count() + 1);
    if (pieces > 1) {
      EXPECT_GE(n / pieces, kDeflatePieceMin);
    }
  }
  EXPECT_EQ(DeflatePieceCount(kParallelDeflateMin), 2u) << "a threshold input is worth two pieces";
  EXPECT_EQ(DeflatePieceCount(std::size_t{1} << 40), HelperThreads::Count() + 1);
}

// With every helper held up by other work, a caller must still finish by
// deflating all pieces itself; were it to wait for a helper this would hang.
TEST(ZlibCompressTest, CallerDoesNotWaitForBusyHelpers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const bool posted = HelperThreads::Post([released] { released.wait(); }, HelperThreads::Count());
  const std::string data = CodeRows(1 << 20);
  const std::string stream = ZlibCompress(data, Z_DEFAULT_COMPRESSION);
  release.set_value();
  EXPECT_TRUE(posted);
  ExpectStreamOf(stream, data, Z_DEFAULT_COMPRESSION);
}

// Many replies compressed at once share the helpers; each must come out whole.
TEST(ZlibCompressTest, ConcurrentCallers) {
  constexpr int kCallers = 8;
  std::vector<std::string> inputs;
  for (int i = 0; i < kCallers; ++i) {
    // Random replies stay plain; like all code they end in ";", not in the marker.
    std::string data = i % 2 == 0 ? CodeRows(kParallelDeflateMin + 70000 * i)
                                  : RandomBytes(kParallelDeflateMin + 50000 * i, 100 + i) + ";";
    inputs.push_back(std::move(data));
  }
  std::vector<std::string> bodies(kCallers * 3);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        bodies[i * 3 + round] = CompressResult(inputs[i], TRpcCompressLevel::cDefault);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (int i = 0; i < kCallers * 3; ++i) {
    SCOPED_TRACE(i);
    std::string out;
    ASSERT_TRUE(UncompressBody(bodies[i], 1 << 26, out));
    EXPECT_TRUE(out == inputs[i / 3]);
  }
}

}  // namespace
}  // namespace vorn
