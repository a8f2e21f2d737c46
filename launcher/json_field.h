#pragma once
// Reading one optional field of a settings record: an absent or null field
// keeps the caller's default; a field of the wrong JSON type throws
// std::invalid_argument naming where it is and what it holds.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

template <class T>
void ReadJsonField(const nlohmann::json& record, const std::string& where, const char* field, T& out) {
  static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t>,
                "ReadJsonField reads strings, bools and 32-bit integers");
  auto it = record.find(field);
  if (it == record.end() || it->is_null()) return;
  const char* expected = nullptr;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) expected = "a string";
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) expected = "true or false";
  } else {
    if (!it->is_number_integer() || it->get<std::int64_t>() != static_cast<std::int64_t>(it->get<std::int32_t>()))
      expected = "a 32-bit integer";
  }
  if (expected) throw std::invalid_argument(where + "." + field + " must be " + expected + ", not " + it->dump());
  out = it->get<T>();
}
