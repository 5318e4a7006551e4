#include "protocol/deflate/deflate_piece.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "protocol/deflate/deflate_block_scan.h"

namespace vorn {

namespace {

constexpr int kWindowBits = 15;


// Appends `piece` as stored blocks that leave the stream open: the way out
// should a compressed piece ever not read back as expected.
void AppendStoredPiece(std::string_view piece, std::string& out) {
  do {
    const std::size_t n = std::min<std::size_t>(piece.size(), 0xFFFF);
    out.push_back('\x00');  // not final, stored, padded to the byte
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(piece.substr(0, n));
    piece.remove_prefix(n);
  } while (!piece.empty());
}

}  // namespace

namespace {

// Compressors given back, for the next lease; a few, so that what the
// store holds stays small whatever the number of threads.
constexpr std::size_t kKeptCompressors = 4;

struct CompressorStore {
  std::mutex mu;
  std::vector<std::pair<int, libdeflate_compressor*>> kept;  // Guarded by mu
};

// Never destroyed: a helper thread may give a compressor back while the
// process exits.
CompressorStore& Store() {
  static auto* store = new CompressorStore();
  return *store;
}

}  // namespace

DeflateCompressor::DeflateCompressor(int level) {
  if (level == Z_DEFAULT_COMPRESSION) level = kLibdeflateDefaultLevel;
  if (level < 0 || level > 9) throw std::invalid_argument("zlib rejected the compression level");
  level_ = level;
  {
    CompressorStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mu);
    for (auto it = store.kept.begin(); it != store.kept.end(); ++it) {
      if (it->first == level) {
        compressor_ = it->second;
        store.kept.erase(it);
        return;
      }
    }
  }
  compressor_ = libdeflate_alloc_compressor(level);
  if (compressor_ == nullptr) throw std::bad_alloc();
}

DeflateCompressor::~DeflateCompressor() {
  {
    CompressorStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mu);
    if (store.kept.size() < kKeptCompressors) {
      try {
        store.kept.emplace_back(level_, compressor_);
        return;
      } catch (...) {
        // No room to keep it: free it below.
      }
    }
  }
  libdeflate_free_compressor(compressor_);
}

void AppendZlibHeader(int level, std::string& out) {
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  const unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = ((Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8) | (level_flags << 6);
  header += 31 - header % 31;
  out.push_back(static_cast<char>(header >> 8));
  out.push_back(static_cast<char>(header & 0xFF));
}

void AppendDeflatePiece(std::string_view piece, int level, bool last, std::string& out) {
  const DeflateCompressor compressor(level);
  if (piece.empty()) {
    if (last) AppendFinalBlock(out);
    return;
  }
  // libdeflate needs room for the worst case, about the input's size, though
  // code shrinks to a sixth; pieces wait for the reply's other pieces, so
  // each keeps only what it wrote.
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), piece.size());
  const std::unique_ptr<char[]> buffer(new char[bound]);
  const std::size_t written =
      libdeflate_deflate_compress(compressor.get(), piece.data(), piece.size(), buffer.get(), bound);
  if (written == 0) throw std::logic_error("deflate failed");
  const std::string_view stream(buffer.get(), written);
  if (last) {
    out.append(stream);
    return;
  }
  // libdeflate closes every stream it writes; reopen it by clearing the
  // final flag of its last block and end the piece as zlib's sync flush
  // does, with an empty stored block that brings it to a byte boundary.
  const std::optional<DeflateLastBlock> tail = ScanDeflateBlocks(stream);
  if (!tail) {
    AppendStoredPiece(piece, out);
    return;
  }
  const std::size_t at = out.size();
  out.reserve(at + written + 5);  // the sync block too, without doubling
  out.append(stream);
  char& flagged = out[at + tail->final_bit / 8];
  flagged = static_cast<char>(static_cast<unsigned char>(flagged) & ~(1u << (tail->final_bit % 8)));
  // The stored block's three header bits are zeros, as is the padding after
  // the last block; they need a byte of their own only when fewer than three
  // padding bits are left.
  const std::size_t padding = (8 - tail->end_bit % 8) % 8;
  if (padding < 3) out.push_back('\x00');
  out.append("\x00\x00\xFF\xFF", 4);
}

void AppendFinalBlock(std::string& out) {
  // A fixed-Huffman block marked final that holds only its end code.
  out.push_back('\x03');
  out.push_back('\x00');
}

std::uint32_t Adler32(std::string_view data) {
  return static_cast<std::uint32_t>(
      libdeflate_adler32(1, data.data(), data.size()));
}

std::uint32_t Adler32Combine(std::uint32_t a, std::uint32_t b, std::size_t b_size) {
  return static_cast<std::uint32_t>(adler32_combine(a, b, static_cast<z_off_t>(b_size)));
}

void AppendAdler32Trailer(std::uint32_t adler, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((adler >> shift) & 0xFF));
  }
}

void PieceDeflateJob::Add(std::string_view text, bool last) {
  std::lock_guard<std::mutex> lock(mu_);
  Piece& piece = pieces_.emplace_back();
  piece.text = text;
  piece.last = last;
}

void PieceDeflateJob::Own(std::string&& bytes, GiveBack give_back) {
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  Owned taken;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Owned& owned = owned_.emplace_back();
    owned.bytes = std::move(bytes);  // a heap buffer moves without moving its bytes
    owned.give_back = give_back;
    // The pieces of these bytes are the last ones added. Pieces already
    // deflated may lie at the same addresses, from bytes given back before
    // and reused: they are done and need nothing.
    for (std::size_t i = pieces_.size(); i > owned_up_to_; --i) {
      Piece& piece = pieces_[i - 1];
      const char* at = piece.text.data();
      if (at < begin || at >= end) break;
      if (piece.done) continue;
      piece.owner = owned_.size() - 1;
      ++owned.pending;
    }
    owned_up_to_ = pieces_.size();
    if (owned.pending == 0) std::swap(taken, owned);
  }
  if (taken.give_back != nullptr) taken.give_back(std::move(taken.bytes));
}

void PieceDeflateJob::MarkDone(Piece& piece, Owned& freed) {
  piece.done = true;
  ++done_;
  if (piece.owner == kNoOwner) return;
  Owned& owned = owned_[piece.owner];
  piece.owner = kNoOwner;
  if (--owned.pending == 0) std::swap(freed, owned);
}

bool PieceDeflateJob::WorkOne() {
  Piece* piece = nullptr;
  int level = level_;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (next_ == pieces_.size()) return false;
    piece = &pieces_[next_++];  // a deque: the element stays put as others are added
    // Behind the code, or keeping the reply waiting: speed over size.
    if (finishing_ || next_ < pieces_.size()) level = catch_up_level_;
  }
  try {
    AppendDeflatePiece(piece->text, level, piece->last, piece->out);
    piece->adler = Adler32(piece->text);
  } catch (...) {
    piece->error = std::current_exception();
  }
  Owned freed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    MarkDone(*piece, freed);
  }
  done_cv_.notify_all();
  if (freed.give_back != nullptr) freed.give_back(std::move(freed.bytes));
  return true;
}

bool PieceDeflateJob::Empty() {
  std::lock_guard<std::mutex> lock(mu_);
  return pieces_.empty();
}

void PieceDeflateJob::Cancel() {
  std::deque<Owned> owned;
  {
    std::unique_lock<std::mutex> lock(mu_);
    const std::size_t claimed = next_;
    next_ = pieces_.size();
    done_cv_.wait(lock, [&] { return done_ == claimed; });
    pieces_.clear();
    owned.swap(owned_);
    owned_up_to_ = 0;
    next_ = 0;
    done_ = 0;
    finishing_ = false;
  }
  for (Owned& o : owned) {
    if (o.give_back != nullptr) o.give_back(std::move(o.bytes));
  }
}

std::string PieceDeflateJob::Finish(std::string_view head) {
  std::string out;
  AppendZlibHeader(level_, out);
  if (!head.empty()) AppendDeflatePiece(head, level_, false, out);
  std::uint32_t adler = Adler32(head);
  {
    std::lock_guard<std::mutex> lock(mu_);
    finishing_ = true;
  }
  while (WorkOne()) {
  }
  std::unique_lock<std::mutex> lock(mu_);
  done_cv_.wait(lock, [&] { return done_ == pieces_.size(); });
  std::size_t total = out.size() + 2 + 4 + 1;  // closing block, check value, marker
  for (const Piece& piece : pieces_) {
    if (piece.error) std::rethrow_exception(piece.error);
    total += piece.out.size();
  }
  out.reserve(total);
  for (Piece& piece : pieces_) {
    out.append(piece.out);
    std::string().swap(piece.out);
    adler = Adler32Combine(adler, piece.adler, piece.text.size());
  }
  if (pieces_.empty() || !pieces_.back().last) AppendFinalBlock(out);
  AppendAdler32Trailer(adler, out);
  return out;
}

}  // namespace vorn
