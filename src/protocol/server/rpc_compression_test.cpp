/*
 * Tests the reply compression and body decoding. A compressed result must equal zlib's compress2
 * output at the same level plus a trailing zero marker, and is sent only when that makes it
 * shorter. The UncompressBody tests cover the marker rule, broken streams and the output cap. The
 * round-trip test checks that what CompressResult sends decodes back to the code.
 */
#include "protocol/server/rpc_compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace vorn {
namespace {

// Seeded mt19937 keeps each case reproducible; the low byte of each draw gives data that does not
// compress, for the "does not shrink" cases.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Cycles a 19-byte text and truncates it to exactly n bytes, so a size like 256 hits a threshold
// exactly while the content stays highly compressible.
std::string Repeated(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "I=12345;T=5\"hello\";";
  s.resize(n);
  return s;
}

// zlib's one-call API uses window 15 and memory level 8 with the default
// strategy, so it is the reference for the stream the server must send.
std::string Reference(std::string_view data, int level) {
  // compressBound is the worst-case size; compress2 then sets len to the bytes actually written,
  // which the resize keeps.
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
            Z_OK);
  out.resize(len);
  return out;
}

std::string Inflate(std::string_view stream) {
  std::string out;
  // The 64 MiB cap is well above the largest input used here, so a failure means a broken stream
  // and not the cap.
  EXPECT_TRUE(ZlibDecompress(stream, 1 << 26, out));
  return out;
}

TEST(CompressResultTest, ThresholdAndLevels) {
  struct Case {
    const char* name;
    std::string code;
    TRpcCompressLevel level;
    bool compressed;
  };
  // The 255/256 pair places the compression threshold between them; the cNone case checks that
  // size alone never turns compression on; the random cases check that output which is not shorter
  // stays plain.
  const Case cases[] = {
      {"empty", "", TRpcCompressLevel::cDefault, false},
      {"255 compressible bytes stay plain", Repeated(255), TRpcCompressLevel::cDefault, false},
      {"256 compressible bytes", Repeated(256), TRpcCompressLevel::cDefault, true},
      {"large, fast", Repeated(100000), TRpcCompressLevel::cFast, true},
      {"large, max", Repeated(100000), TRpcCompressLevel::cMax, true},
      {"large, but compression off", Repeated(100000), TRpcCompressLevel::cNone, false},
      {"256 random bytes do not shrink", RandomBytes(256, 1), TRpcCompressLevel::cDefault, false},
      {"64 KiB random bytes do not shrink", RandomBytes(65536, 2), TRpcCompressLevel::cMax, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CompressResult takes its string by value, so c.code is copied here and stays intact for the
    // comparisons below.
    const std::string body = CompressResult(c.code, c.level);
    if (!c.compressed) {
      EXPECT_EQ(body, c.code);
      continue;
    }
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), '\0');
    const std::string stream = body.substr(0, body.size() - 1);
    // Byte equality with compress2 pins the header and every block, not just that the stream
    // decodes.
    EXPECT_EQ(stream, Reference(c.code, ZlibLevel(c.level)));
    EXPECT_EQ(Inflate(stream), c.code);
    EXPECT_LT(body.size(), c.code.size());
  }
}

TEST(CompressResultTest, LevelNumbers) {
  EXPECT_EQ(ZlibLevel(TRpcCompressLevel::cFast), 1);
  // Z_DEFAULT_COMPRESSION is -1 in zlib, so cDefault passes zlib's own default through.
  EXPECT_EQ(ZlibLevel(TRpcCompressLevel::cDefault), -1);
  EXPECT_EQ(ZlibLevel(TRpcCompressLevel::cMax), 9);
}

// The stream plus its marker must be shorter than the plain code: a stream of
// exactly n - 1 bytes saves nothing and is not sent; one of n - 2 is.
TEST(CompressResultTest, SavingRuleAtItsEdge) {
  bool saw_equal = false;
  bool saw_one_shorter = false;
  const std::string noise = RandomBytes(400, 7);
  // Each extra 'a' shifts the compressed size against the code size, so the sweep stops once both
  // edge cases have been seen, or after 200 prefixes.
  for (std::size_t zeros = 0; zeros < 200 && !(saw_equal && saw_one_shorter); ++zeros) {
    const std::string code = std::string(zeros, 'a') + noise;
    const std::size_t z = ZlibCompress(code, ZlibLevel(TRpcCompressLevel::cDefault)).size();
    const std::string body = CompressResult(code, TRpcCompressLevel::cDefault);
    // For a code of n bytes and a stream of n - 1 bytes, stream plus marker is n bytes, which is
    // not shorter, so the code goes out plain.
    if (z == code.size() - 1) {
      saw_equal = true;
      EXPECT_EQ(body, code) << "zeros=" << zeros;
    } else if (z == code.size() - 2) {
      saw_one_shorter = true;
      EXPECT_EQ(body.size(), code.size() - 1) << "zeros=" << zeros;
      EXPECT_EQ(body.back(), '\0');
    }
  }
  // If either edge was never hit, the test above has proved nothing, so its absence is itself a
  // failure.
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
  // A one-byte body is handed to the inflater whole and is not a valid stream; a stream followed
  // by extra bytes fails because inflation must consume all input.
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
    // Output is compared only on success; a failed decode may leave partial bytes in out.
    if (c.ok) {
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST(UncompressBodyTest, OutputCap) {
  const std::string zeros(4 << 20, '\0');
  const std::string body = ZlibCompress(zeros, 9) + std::string(1, '\0');
  // Four MiB of zeros deflates to a few kilobytes, so the body expands by a factor of hundreds.
  ASSERT_LT(body.size(), 10000u);  // a small body that expands a lot
  std::string out;
  // The cap is inclusive: output of exactly max_output bytes is accepted, while a cap one byte
  // short is refused.
  EXPECT_FALSE(UncompressBody(body, (4 << 20) - 1, out));
  EXPECT_TRUE(UncompressBody(body, 4 << 20, out));
  EXPECT_EQ(out, zeros);
}

TEST(UncompressBodyTest, RoundTripsWhatTheServerSends) {
  // Sizes run from the smallest compressed result to several megabytes, all at cMax.
  for (std::size_t n : {256u, 1000u, 70000u, 3000000u}) {
    SCOPED_TRACE(n);
    const std::string code = Repeated(n);
    const std::string body = CompressResult(code, TRpcCompressLevel::cMax);
    std::string out;
    ASSERT_TRUE(UncompressBody(body, 1 << 26, out));
    EXPECT_EQ(out, code);
  }
}

}  // namespace
}  // namespace vorn
