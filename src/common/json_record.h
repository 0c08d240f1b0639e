#pragma once
// Records declare their JSON members once, in order, with a static `fields()`; the same list
// drives writing (JsonWriter) and reading (from a parsed nlohmann value). A record that holds
// another record may list it `inlined`: its members then stand among the holder's own.
//
// Reading rules: a member matches its field by exact name first, then regardless of letter
// case; unknown members are ignored; a missing or null member leaves the field as it is; a
// member of another JSON type (a fraction or exponent for an integer included) fails the read.
// A field may ask for more: `required()` fails the read when the member is missing or null, and
// `wholeOfAnyNumber()` lets an integer field take any JSON number, dropping its fraction.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "common/json_writer.h"

namespace orvane {

template <class C, class M>
struct Field {
  std::string_view name;
  M C::*member;
  bool omitEmpty = false;  // left out when the value is empty
  bool mustBeThere = false;
  bool dropsFraction = false;

  constexpr Field required() const {
    Field f = *this;
    f.mustBeThere = true;
    return f;
  }
  constexpr Field wholeOfAnyNumber() const
    requires std::same_as<M, std::int64_t>
  {
    Field f = *this;
    f.dropsFraction = true;
    return f;
  }
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member, bool omitEmpty = false) {
  return {name, member, omitEmpty};
}

// A member record whose own fields are written and read in the holder's object, in its place;
// or a pointer to one, whose fields are written there.
template <class C, class M>
struct Inlined {
  M C::*member;
};

template <class C, class M>
constexpr Inlined<C, M> inlined(M C::*member) {
  return {member};
}

template <class T>
concept JsonRecord = requires { T::fields(); };

// Calls fn(field, member) for every field of the record in order, with the fields of an
// inlined record in its place. `record` may be const.
template <class T, class Fn>
void ForEachField(T& record, Fn&& fn);

namespace detail {

template <class T, class C, class M, class Fn>
void visitField(T& record, const Field<C, M>& f, Fn& fn) {
  fn(f, record.*(f.member));
}

template <class T, class C, class M, class Fn>
void visitField(T& record, const Inlined<C, M>& f, Fn& fn) {
  // A pointer lets an answer list a record it does not copy; such a record is only written.
  if constexpr (std::is_pointer_v<M>) {
    ForEachField(*(record.*(f.member)), fn);
  } else {
    ForEachField(record.*(f.member), fn);
  }
}

}  // namespace detail

template <class T, class Fn>
void ForEachField(T& record, Fn&& fn) {
  std::apply([&](const auto&... f) { (detail::visitField(record, f, fn), ...); }, std::remove_const_t<T>::fields());
}

// A type that travels as one value it holds (a registry travels as its map).
template <class T>
concept JsonWrapper = requires(T& t) { t.jsonValue(); };

// ---- writing ----

template <class T>
void WriteJson(JsonWriter& w, const T& value);

namespace detail {

template <class T>
bool isEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;  // an optional flag is written only when set
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return v == 0;  // an optional number, zero when not set
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();  // a choice not made
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <class T>
void WriteJson(JsonWriter& w, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_same_v<T, std::atomic<bool>>) {
    w.boolean(value.load());
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.integer(value);
  } else if constexpr (std::is_same_v<T, double>) {
    w.number(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    w.value(value);
  } else if constexpr (detail::IsVector<T>::value) {
    w.beginArray();
    for (const auto& element : value) WriteJson(w, element);
    w.endArray();
  } else if constexpr (detail::IsMap<T>::value) {
    w.beginObject();
    for (const auto& [name, member] : value) {
      w.key(name);
      WriteJson(w, member);
    }
    w.endObject();
  } else if constexpr (detail::IsSharedPtr<T>::value || detail::IsOptional<T>::value) {
    if (value) {
      WriteJson(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (JsonWrapper<T>) {
    WriteJson(w, const_cast<T&>(value).jsonValue());
  } else if constexpr (JsonRecord<T>) {
    w.beginObject();
    ForEachField(value, [&](const auto& f, const auto& member) {
      if (f.omitEmpty && detail::isEmptyValue(member)) return;
      w.key(f.name);
      WriteJson(w, member);
    });
    w.endObject();
  } else {
    writeJsonValue(w, value);  // found by argument-dependent lookup
  }
}

template <class T>
std::string ToJson(const T& value, std::size_t expectedSize = 0) {
  JsonWriter w(expectedSize);
  WriteJson(w, value);
  return w.take();
}

// ---- reading ----

namespace detail {

// Thrown only inside the reader; the public functions turn it into an Error.
struct ReadFailure {
  std::string where;  // JSON path of the failing value, outermost first
  std::string what;
};

[[noreturn]] void failType(const nlohmann::json& found, std::string_view expected);
// Any number toward zero, held within the integer's range.
std::int64_t wholePart(const nlohmann::json& number);
const nlohmann::json* findMember(const nlohmann::json& object, std::string_view name);
void prependPath(ReadFailure& failure, std::string_view segment);

}  // namespace detail

template <class T>
void ReadJsonInto(const nlohmann::json& j, T& out);

template <class T>
void ReadJsonInto(const nlohmann::json& j, T& out) {
  using V = nlohmann::json::value_t;
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::atomic<bool>>) {
    if (!j.is_boolean()) detail::failType(j, "a boolean");
    out = j.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (j.type() == V::number_integer) {
      out = j.get<std::int64_t>();
    } else if (j.type() == V::number_unsigned && j.get<std::uint64_t>() <= INT64_MAX) {
      out = static_cast<std::int64_t>(j.get<std::uint64_t>());
    } else {
      detail::failType(j, "an integer");
    }
  } else if constexpr (std::is_same_v<T, double>) {
    if (!j.is_number()) detail::failType(j, "a number");
    out = j.get<double>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) detail::failType(j, "a string");
    out = j.get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = j;
  } else if constexpr (detail::IsOptional<T>::value) {
    typename T::value_type value{};
    ReadJsonInto(j, value);
    out = std::move(value);
  } else if constexpr (detail::IsVector<T>::value) {
    if (!j.is_array()) detail::failType(j, "an array");
    T items(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      try {
        if (!j[i].is_null()) ReadJsonInto(j[i], items[i]);
      } catch (detail::ReadFailure& f) {
        detail::prependPath(f, "[" + std::to_string(i) + "]");
        throw;
      }
    }
    out = std::move(items);
  } else if constexpr (detail::IsMap<T>::value) {
    if (!j.is_object()) detail::failType(j, "an object");
    T items;
    for (const auto& [name, member] : j.items()) {
      try {
        if constexpr (detail::IsSharedPtr<typename T::mapped_type>::value) {
          if (member.is_null()) continue;  // nothing to keep of a null entry
          auto item = std::make_shared<typename T::mapped_type::element_type>();
          ReadJsonInto(member, *item);
          items.emplace(name, std::move(item));
        } else {
          typename T::mapped_type item{};
          if (!member.is_null()) ReadJsonInto(member, item);
          items.emplace(name, std::move(item));
        }
      } catch (detail::ReadFailure& f) {
        detail::prependPath(f, name);
        throw;
      }
    }
    out = std::move(items);
  } else if constexpr (JsonWrapper<T>) {
    ReadJsonInto(j, out.jsonValue());
  } else if constexpr (JsonRecord<T>) {
    if (!j.is_object()) detail::failType(j, "an object");
    ForEachField(out, [&](const auto& f, auto& member) {
      const nlohmann::json* found = detail::findMember(j, f.name);
      if (found == nullptr || found->is_null()) {
        if (f.mustBeThere) throw detail::ReadFailure{std::string(f.name), "missing"};
        return;
      }
      try {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::int64_t>) {
          if (f.dropsFraction) {
            member = detail::wholePart(*found);
            return;
          }
        }
        ReadJsonInto(*found, member);
      } catch (detail::ReadFailure& failure) {
        detail::prependPath(failure, f.name);
        throw;
      }
    });
  } else {
    readJsonValue(j, out);  // found by argument-dependent lookup
  }
}

// Reads a parsed value into `out`; on failure `out` may be partly filled, so read into a
// fresh value when that matters.
template <class T>
Result<void> ReadJson(const nlohmann::json& j, T& out) {
  try {
    ReadJsonInto(j, out);
    return {};
  } catch (detail::ReadFailure& f) {
    return Error{f.where.empty() ? f.what : f.where + ": " + f.what};
  }
}

// How many arrays and objects may stand one inside the other in parsed JSON.
inline constexpr int kMaxJsonDepth = 64;

// Parses exactly one JSON value, nested at most kMaxJsonDepth deep; the error names the line and
// column.
Result<nlohmann::json> ParseJson(std::string_view text);

}  // namespace orvane
