/*
 * Streams one Firebird blob through the connection's attachment and default transaction. The
 * constructor gets both from the connection, opens the blob and throws the connection's noted
 * error if that fails. Size asks the open blob for its total length, Read pulls segments until the
 * caller's buffer is full or the blob ends, and the destructor closes it. ReadWholeBlob sizes a
 * string from Size, fills it, then keeps reading in chunks until Read returns zero, so a missing
 * or stale size still yields the whole content.
 */
#include "db/fb_blob.h"

#include <algorithm>
#include <limits>

#include "db/db_connection.h"
#include "db/fb_status.h"

namespace vorn::db {

FbBlobStream::FbBlobStream(TDbConnection& connection, const ISC_QUAD& blob_id)
    : connection_(connection), status_(std::make_unique<FbStatus>(connection.client())) {
  FbStatus& st = *status_;
  Firebird::IAttachment* att = nullptr;
  Firebird::ITransaction* tr = nullptr;
  try {
    att = connection_.EnsureAttachment();
    tr = connection_.EnsureTransaction();
  } catch (const EDbError& e) {
    // Errors from getting the attachment or transaction go through NoteError before they reach the
    // caller, the same as errors from the blob calls below.
    throw connection_.NoteError(e);
  }
  // openBlob takes a non-const id pointer, so the caller's id is copied first.
  ISC_QUAD id = blob_id;
  blob_ = att->openBlob(st(), tr, &id, 0, nullptr);
  if (st.failed()) {
    // An interface handed back together with an error is released here, because the destructor
    // does not run for a constructor that throws.
    if (blob_ != nullptr) blob_->release();
    blob_ = nullptr;
    throw connection_.NoteError(st.Error());
  }
}

FbBlobStream::~FbBlobStream() {
  if (blob_ == nullptr) return;
  FbStatus& st = *status_;
  blob_->close(st());
  // A successful close releases the interface itself; only after a failed close is it released
  // explicitly.
  if (st.failed()) blob_->release();
}

std::uint64_t FbBlobStream::Size() {
  FbStatus& st = *status_;
  const unsigned char items[] = {isc_info_blob_total_length};
  unsigned char result[32] = {};
  blob_->getInfo(st(), sizeof items, items, sizeof result, result);
  if (st.failed()) throw connection_.NoteError(st.Error());
  // A reply that does not start with the requested item gives 0, and ReadWholeBlob then still
  // reads to the end.
  if (result[0] != isc_info_blob_total_length) return 0;
  // Two-byte little-endian length, then the value's bytes low first: {item, 4, 0, 0x10, 0x27, 0,
  // 0} gives len 4 and value 0x2710 = 10000.
  const unsigned len = static_cast<unsigned>(result[1]) | (static_cast<unsigned>(result[2]) << 8);
  std::uint64_t value = 0;
  // At most eight value bytes are taken so the result fits in 64 bits.
  for (unsigned i = 0; i < len && i < 8; ++i) {
    value |= static_cast<std::uint64_t>(result[3 + i]) << (8 * i);
  }
  return value;
}

std::size_t FbBlobStream::Read(void* buffer, std::size_t count) {
  if (at_end_ || count == 0) return 0;
  FbStatus& st = *status_;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    // One getSegment takes at most 65535 bytes, so a request for 100000 bytes is served as 65535
    // and then 34465.
    unsigned want = static_cast<unsigned>(
        std::min<std::size_t>(count - total, std::numeric_limits<std::uint16_t>::max()));
    unsigned got = 0;
    int rc = blob_->getSegment(st(), want, out + total, &got);
    // After the end is reached, at_end_ makes every later Read return 0 without calling the blob
    // again.
    if (rc == Firebird::IStatus::RESULT_NO_DATA) {
      at_end_ = true;
      break;
    }
    // RESULT_SEGMENT means only part of a segment fit into the buffer and the rest comes with the
    // next call; both results count as progress.
    if (rc != Firebird::IStatus::RESULT_OK && rc != Firebird::IStatus::RESULT_SEGMENT) {
      throw connection_.NoteError(st.Error());
    }
    total += got;
  }
  return total;
}

std::string ReadWholeBlob(TDbConnection& connection, const ISC_QUAD& blob_id) {
  FbBlobStream stream(connection, blob_id);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(stream.Size()));
  std::size_t got = stream.Read(bytes.data(), bytes.size());
  bytes.resize(got);
  // A blob that grew meanwhile (or reported no size) is read to its end.
  char chunk[65536];
  for (std::size_t n; (n = stream.Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  return bytes;
}

}  // namespace vorn::db
