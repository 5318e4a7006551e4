/*
 * Builds JSON text by appending to one string. A stack of flags, one per open object or array,
 * records whether a comma is due, and after_key_ stops a comma from coming between a key and its
 * value. Every value writer goes through BeforeValue first.
 */
#include "figures/json_writer.h"

#include <cmath>
#include <cstdio>

#include "figures/number_text.h"

namespace vorn::figures {

void JsonWriter::BeforeValue() {
  // The value after a key follows its colon directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    // Outside any container there is no flag, so no comma is ever written there.
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_.push_back('{');
  // The new container's flag is pushed after the opening character, so its first member gets no
  // comma.
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_.push_back('}');
  // Popping returns comma tracking to the enclosing container, whose flag already records the
  // container as written.
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  String(name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_.push_back('"');
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out_ += buf;
        } else {
          out_.push_back(c);
        }
    }
  }
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::Number(double value) {
  // Null calls BeforeValue itself, so a comma is placed exactly once here.
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  out_ += NumberText(value);
  return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Unsigned(std::uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

}  // namespace vorn::figures
