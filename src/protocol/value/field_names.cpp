/*
 * Keeps field names in insertion order and finds them while ignoring ASCII letter case. Short
 * lists are searched linearly. Past kIndexFrom names, Find builds an open-addressing hash index
 * with linear probing, and Append then keeps it current by inserting into it or rebuilding it.
 * Each index slot holds a name's number plus one, so zero marks an empty slot.
 */
#include "protocol/value/field_names.h"

namespace vorn {

namespace {

// Only a to z are folded, so letters outside ASCII compare exactly.
char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The hash folds case the same way SameName does, so names that compare equal start probing at the
// same slot.
std::uint32_t HashName(std::u16string_view name) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : name) {
    h ^= FoldAscii(c);
    h *= 16777619u;
  }
  return h;
}

const std::u16string& EmptyName() {
  static const std::u16string empty;
  return empty;
}

}  // namespace

bool TRpcFieldNames::SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

const std::u16string& TRpcFieldNames::Name(int index) const {
  // An out-of-range index gets a reference to one shared empty string, never a fault.
  if (index < 0 || index >= Count()) return EmptyName();
  return names_[static_cast<std::size_t>(index)];
}

int TRpcFieldNames::Find(std::u16string_view name) const {
  if (names_.size() <= static_cast<std::size_t>(kIndexFrom)) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (SameName(names_[i], name)) return static_cast<int>(i);
    }
    return -1;
  }
  if (index_.empty()) BuildIndex();
  // The table size is a power of two, so masking picks a slot; with 16 slots the mask is 15 and
  // probing wraps from 15 to 0. At least half the slots stay empty, so the loop always reaches a
  // zero.
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = HashName(name) & mask;; slot = (slot + 1) & mask) {
    const std::int32_t entry = index_[slot];
    if (entry == 0) return -1;
    if (SameName(names_[static_cast<std::size_t>(entry - 1)], name)) return entry - 1;
  }
}

int TRpcFieldNames::Append(std::u16string name) {
  names_.push_back(std::move(name));
  const int number = Count() - 1;
  if (!index_.empty()) {
    // Before the index exists, nothing is done here; Find builds it later. With 16 slots, names
    // are inserted up to the 8th; the 9th gives 18 > 16 and a rebuild to 32 slots.
    if (names_.size() * 2 > index_.size()) {
      BuildIndex();
    } else {
      IndexInsert(number);
    }
  }
  return number;
}

int TRpcFieldNames::FindOrAppend(std::u16string_view name) {
  const int found = Find(name);
  return found >= 0 ? found : Append(std::u16string(name));
}

void TRpcFieldNames::Clear() {
  names_.clear();
  index_.clear();
}

void TRpcFieldNames::BuildIndex() const {
  std::size_t size = 16;
  while (size < names_.size() * 2 + 2) size *= 2;
  index_.assign(size, 0);
  for (std::size_t i = 0; i < names_.size(); ++i) IndexInsert(static_cast<int>(i));
}

void TRpcFieldNames::IndexInsert(int number) const {
  const std::u16string& name = names_[static_cast<std::size_t>(number)];
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = HashName(name) & mask;; slot = (slot + 1) & mask) {
    const std::int32_t entry = index_[slot];
    if (entry == 0) {
      index_[slot] = number + 1;
      return;
    }
    // A repeated name stays found at its first occurrence.
    if (SameName(names_[static_cast<std::size_t>(entry - 1)], name)) return;
  }
}

}  // namespace vorn
