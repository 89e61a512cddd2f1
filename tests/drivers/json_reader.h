// json_reader.h - a small JSON reader, enough for sway's answers (its tree,
// its outputs): a value read whole into plain records. \u escapes are
// skipped, not decoded.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json& operator[](const std::string& key) const {
    static const Json none;
    for (const auto& [name, value] : members) {
      if (name == key) return value;
    }
    return none;
  }
  long integer() const { return static_cast<long>(number); }
};

// Reads text, which must hold one value and nothing more, into out.
bool readJson(const std::string& text, Json& out);

}  // namespace e2e
