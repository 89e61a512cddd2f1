// json_reader.cpp - the reader of json_reader.h: recursive descent over the text.
#include "drivers/json_reader.h"

#include <cstdlib>
#include <cstring>

namespace e2e {
namespace {

// Reads the text by recursive descent with one cursor: value picks a form from the next character
// and calls itself for members and items, and at_ moves past whatever was accepted. A false at any
// depth ends the whole read and leaves out partly filled. Arrays and objects append to out, so it
// must come in as a fresh Json. The text is held by reference and must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}
  bool read(Json& out) { return value(out) && (skipSpace(), at_ == s_.size()); }

 private:
  void skipSpace() {
    while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_])) ++at_;
  }
  bool take(char c) {
    skipSpace();
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool word(const char* w) {
    const size_t n = std::strlen(w);
    if (s_.compare(at_, n, w) != 0) return false;
    at_ += n;
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (c == '\\' && at_ < s_.size()) {
        c = s_[at_++];
        if (c == 'u') {  // not needed here beyond skipping it
          at_ += 4;
          c = '?';
        } else if (c == 'n') {
          c = '\n';
        } else if (c == 't') {
          c = '\t';
        }
      }
      out += c;
    }
    return take('"');
  }
  bool value(Json& out) {
    skipSpace();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      out.kind = Json::Kind::Object;
      ++at_;
      if (take('}')) return true;
      do {
        std::pair<std::string, Json> member;
        if (!string(member.first) || !take(':') || !value(member.second)) return false;
        out.members.push_back(std::move(member));
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      out.kind = Json::Kind::Array;
      ++at_;
      if (take(']')) return true;
      // The empty array has returned already, so each pass needs a value: in [1,] the comma is
      // taken, value finds only ] and the read fails.
      do {
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
      } while (take(','));
      return take(']');
    }
    if (c == '"') {
      out.kind = Json::Kind::String;
      return string(out.text);
    }
    if (word("true") || word("false")) {
      out.kind = Json::Kind::Bool;
      out.flag = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';  // "true", not "false"
      return true;
    }
    // Leaves kind alone: a fresh Json is Null already.
    if (word("null")) return true;
    char* end = nullptr;
    out.kind = Json::Kind::Number;
    out.number = std::strtod(s_.c_str() + at_, &end);
    // strtod moved nowhere: no number starts here, so the character begins no known value.
    if (end == s_.c_str() + at_) return false;
    at_ = static_cast<size_t>(end - s_.c_str());
    return true;
  }

  const std::string& s_;
  size_t at_ = 0;
};

}  // namespace

bool readJson(const std::string& text, Json& out) { return JsonReader(text).read(out); }

}  // namespace e2e
