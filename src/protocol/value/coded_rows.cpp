#include "protocol/value/coded_rows.h"

#include <algorithm>
#include <string_view>

#include "protocol/value/array.h"
#include "protocol/value/code_internal.h"
#include "protocol/value/code_reader.h"

namespace vorn {

void TRpcCodedRows::Append(const TRpcArray& row) {
  scratch_.bytes().clear();
  if (row.Count() == 0) {
    scratch_.Append("X=;");
  } else {
    row.to_Code(scratch_);
  }
  const std::string_view code = scratch_.view();
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < code.size()) {
    // A row bigger than a chunk gets one of its own size; the next row
    // starts a fresh chunk after it.
    chunks_.emplace_back();
    chunks_.back().reserve(std::max(kChunkBytes, code.size()));
  }
  chunks_.back().append(code);
  bytes_ += code.size();
  ++count_;
}

void TRpcCodedRows::AppendCodeTo(std::string& out) const {
  for (const std::string& chunk : chunks_) out.append(chunk);
}

void TRpcCodedRows::MoveCodeTo(std::string& out) {
  for (std::string& chunk : chunks_) {
    out.append(chunk);
    std::string().swap(chunk);
  }
  Clear();
}

void TRpcCodedRows::Decode(std::vector<std::unique_ptr<TRpcArray>>& rows) const {
  std::vector<std::unique_ptr<TRpcArray>> decoded;
  decoded.reserve(count_);
  for (const std::string& chunk : chunks_) {
    std::int64_t position = 0;
    while (static_cast<std::size_t>(position) < chunk.size()) {
      std::unique_ptr<TRpcValueObject> row = ReadValueObject(chunk, position);
      if (row != nullptr && row->shape() != RpcShape::kArray) {
        // Only this class writes these bytes; anything else is a fault here.
        code_internal::ThrowInfo("TRpcDataSet: a coded row is not an Array.");
      }
      decoded.emplace_back(static_cast<TRpcArray*>(row.release()));
    }
  }
  if (rows.empty()) {
    rows = std::move(decoded);
    return;
  }
  rows.reserve(rows.size() + decoded.size());
  for (auto& row : decoded) rows.push_back(std::move(row));
}

void TRpcCodedRows::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  count_ = 0;
  bytes_ = 0;
  scratch_ = TRpcHugeString();
}

}  // namespace vorn
