#pragma once
// Reading a command's parameters out of the page's JSON payload. Every reading error text of the system is
// produced here, and only here, so that all commands fail alike:
//   invalid args `{key}` for command `{command}`: {detail}
//
// Readable types: std::string, bool, std::uint16_t, std::uint64_t, double, Json (any value), std::optional<T>,
// std::vector<Record>, ChannelRef, and argument records: structs with a RecordDef specialisation that lists
// their fields in declaration order, e.g.
//   template <> struct RecordDef<InputArgs> {
//     static constexpr std::string_view name = "InputArgs";
//     static constexpr auto fields = std::make_tuple(field("sessionId", &InputArgs::sessionId),
//                                                    field("data", &InputArgs::data));
//   };

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bridge/json.h"

namespace tesmoro::bridge {

// What the page sent: a JSON payload, or raw bytes (which no command of ours takes).
struct Payload {
  std::optional<Json> json;  // nullopt: a bytes payload
};

// A reference to a streaming channel the page created, sent as "__CHANNEL__:{id}".
struct ChannelRef {
  std::uint32_t id = 0;
};

template <class T>
struct RecordDef;  // specialised per argument record

template <class T, class M>
struct FieldDef {
  std::string_view key;
  M T::*member;
};
template <class T, class M>
constexpr FieldDef<T, M> field(std::string_view key, M T::*member) {
  return {key, member};
}

// The description of a found value in a type error: "null", "integer `5`", "string \"x\"", "map", ...
std::string describe_found(const Json& value);

template <class T>
struct ValueReader;

// Reads one value as T; the error is the detail text (unwrapped).
template <class T>
[[nodiscard]] std::expected<T, std::string> read_value(const Json& value) {
  return ValueReader<T>::read(value);
}

// Reads the parameter `key` of `command` from the payload as T; the error is the whole rejection text.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_command_argument(std::string_view command, std::string_view key,
                                                                  const Payload& payload);

// A keyed parameter of a command, for read_params.
template <class T>
struct Param {
  std::string_view key;
};

// Reads the parameters in declaration order; the first that fails decides the rejection text.
template <class... T>
[[nodiscard]] std::expected<std::tuple<T...>, std::string> read_params(std::string_view command,
                                                                       const Payload& payload, Param<T>... params);

// ---- implementation ----

std::string invalid_type(const Json& found, std::string_view expected);
std::string wrap_argument_error(std::string_view command, std::string_view key, std::string_view detail);
std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
std::string invalid_channel(std::string_view value);
std::string array_description(std::string_view name, std::size_t fields);
std::optional<std::uint32_t> parse_channel_ref(std::string_view text);

template <>
struct ValueReader<std::string> {
  static std::expected<std::string, std::string> read(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected(invalid_type(v, "a string"));
  }
};

template <>
struct ValueReader<bool> {
  static std::expected<bool, std::string> read(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(invalid_type(v, "a boolean"));
  }
};

template <>
struct ValueReader<double> {
  static std::expected<double, std::string> read(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return std::unexpected(invalid_type(v, "f64"));
  }
};

template <>
struct ValueReader<Json> {
  static std::expected<Json, std::string> read(const Json& v) { return v; }
};

std::expected<std::uint64_t, std::string> read_unsigned(const Json& v, std::uint64_t max, std::string_view name);

template <>
struct ValueReader<std::uint16_t> {
  static std::expected<std::uint16_t, std::string> read(const Json& v) {
    auto n = read_unsigned(v, 65535, "u16");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint16_t>(*n);
  }
};

template <>
struct ValueReader<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const Json& v) {
    return read_unsigned(v, UINT64_MAX, "u64");
  }
};

template <class T>
struct ValueReader<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const Json& v) {
    if (v.is_null()) return std::optional<T>();
    auto inner = ValueReader<T>::read(v);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct ValueReader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto item = ValueReader<T>::read(e);
      if (!item) return std::unexpected(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Argument records: object form by key in ascending key order, array form by position.
template <class R>
  requires requires { RecordDef<R>::name; }
struct ValueReader<R> {
  static constexpr std::size_t kFields = std::tuple_size_v<std::decay_t<decltype(RecordDef<R>::fields)>>;

  static std::expected<R, std::string> read(const Json& v) {
    if (v.is_object()) return read_object(v);
    if (v.is_array()) return read_array(v);
    return std::unexpected(invalid_type(v, std::string("struct ") + std::string(RecordDef<R>::name)));
  }

 private:
  static std::expected<R, std::string> read_object(const Json& v) {
    R record{};
    bool seen[kFields] = {};
    std::string error;
    // nlohmann::json keeps members in ascending byte order of their keys, the order they are visited in.
    for (auto it = v.begin(); it != v.end() && error.empty(); ++it) {
      std::apply(
          [&](const auto&... f) {
            std::size_t i = 0;
            ((f.key == it.key() ? (void)read_field(record, f, it.value(), seen[i], error) : (void)0, ++i), ...);
          },
          RecordDef<R>::fields);
    }
    if (!error.empty()) return std::unexpected(error);
    std::apply(
        [&](const auto&... f) {
          std::size_t i = 0;
          ((error.empty() && !seen[i] && !IsOptional<std::decay_t<decltype(record.*(f.member))>>::value
                ? (void)(error = "missing field `" + std::string(f.key) + "`")
                : (void)0,
            ++i),
           ...);
        },
        RecordDef<R>::fields);
    if (!error.empty()) return std::unexpected(error);
    return record;
  }

  static std::expected<R, std::string> read_array(const Json& v) {
    R record{};
    std::string error;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((error.empty() ? (void)read_element(record, f, v, i, error) : (void)0), ...);
        },
        RecordDef<R>::fields);
    if (!error.empty()) return std::unexpected(error);
    if (v.size() > kFields)
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return record;
  }

  template <class F>
  static void read_field(R& record, const F& f, const Json& value, bool& seen, std::string& error) {
    using M = std::decay_t<decltype(record.*(f.member))>;
    auto got = ValueReader<M>::read(value);
    if (!got) {
      error = got.error();
      return;
    }
    record.*(f.member) = std::move(*got);
    seen = true;
  }

  template <class F>
  static void read_element(R& record, const F& f, const Json& arr, std::size_t& i, std::string& error) {
    if (i >= arr.size()) {
      error = "invalid length " + std::to_string(i) + ", expected " +
              array_description(RecordDef<R>::name, kFields);
      return;
    }
    bool seen = false;
    read_field(record, f, arr[i], seen, error);
    ++i;
  }
};

template <class T>
struct ArgumentRead {
  static std::expected<T, std::string> read(std::string_view command, std::string_view key, const Json& v) {
    auto got = ValueReader<T>::read(v);
    if (!got) return std::unexpected(wrap_argument_error(command, key, got.error()));
    return got;
  }
};

// A channel reference is read as text first (wrapped on failure), then checked for the channel form, whose
// refusal is not wrapped.
template <>
struct ArgumentRead<ChannelRef> {
  static std::expected<ChannelRef, std::string> read(std::string_view command, std::string_view key,
                                                     const Json& v) {
    auto text = ArgumentRead<std::string>::read(command, key, v);
    if (!text) return std::unexpected(text.error());
    auto id = parse_channel_ref(*text);
    if (!id) return std::unexpected(invalid_channel(*text));
    return ChannelRef{*id};
  }
};

template <class T>
std::expected<T, std::string> read_command_argument(std::string_view command, std::string_view key,
                                                    const Payload& payload) {
  if (!payload.json) return std::unexpected(wrap_argument_error(command, key, bytes_payload(command, key)));
  const Json& obj = *payload.json;
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end()) return ArgumentRead<T>::read(command, key, *it);
  }
  return std::unexpected(wrap_argument_error(command, key, missing_key(command, key)));
}

template <class... T>
std::expected<std::tuple<T...>, std::string> read_params(std::string_view command, const Payload& payload,
                                                         Param<T>... params) {
  std::tuple<std::optional<T>...> slots;
  std::string error;
  auto read_one = [&](auto& slot, auto param) {
    if (!error.empty()) return;
    using V = typename std::decay_t<decltype(slot)>::value_type;
    auto got = read_command_argument<V>(command, param.key, payload);
    if (!got) {
      error = got.error();
      return;
    }
    slot = std::move(*got);
  };
  std::apply([&](auto&... slot) { (read_one(slot, params), ...); }, slots);
  if (!error.empty()) return std::unexpected(error);
  return std::apply([](auto&... slot) { return std::tuple<T...>(std::move(*slot)...); }, slots);
}

}  // namespace tesmoro::bridge
