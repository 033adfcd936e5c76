#pragma once
// The binding template: turns a command body into the entry point of its table row.
//
//   {"sftp_mkdir", Runs::task, bound<commands::sftp_mkdir, "args">}
//
// The body's parameters say what it needs, in declaration order:
//   App&                    the application (only bodies that stream or emit events take it)
//   T& (T not const)        the shared state registered as T (SshState, SftpState, AccountState)
//   anything else           a value read from the payload, one key per such parameter, in the order given
//                           (records from "args", texts, booleans, JSON values, a ChannelRef from "onData")
// The first key that cannot be read rejects the call with the argument reader's text; the body does not run.
// Its return value becomes the reply:
//   CommandOutcome -> {"ok":true} or {"error":text}     ExecOutput -> {"stdout","stderr","code"} or {"error"}
//   Json / OrderedJson -> as is                         bool, std::string, std::vector<std::string> -> as JSON
//   std::optional<T> -> T, or null                      void -> null
//   a record with to_json() -> its JSON
//   std::expected<T, std::string> -> T's reply, or a rejection with the text

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.h"
#include "bridge/argument_reader.h"
#include "bridge/call.h"
#include "bridge/reply.h"
#include "commands/shell/exec_output.h"

namespace tesmoro {

// A payload key as a template argument: bound<body, "sessionId">.
template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace binding {

template <class A>
inline constexpr bool kIsApp = std::is_same_v<std::remove_cvref_t<A>, App>;
// A non-const reference other than the app: a shared state, fetched, never read from the payload.
template <class A>
inline constexpr bool kIsState =
    std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>> && !kIsApp<A>;
template <class A>
inline constexpr bool kIsKeyed = !kIsApp<A> && !kIsState<A>;

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
  static constexpr std::size_t kCount = sizeof...(A);
  static constexpr std::array<bool, sizeof...(A)> kKeyed = {kIsKeyed<A>...};
  static constexpr std::size_t kKeyedCount = (std::size_t{0} + ... + (kIsKeyed<A> ? 1 : 0));
  // The position among the keyed parameters of parameter `i`.
  static constexpr std::size_t keyed_index(std::size_t i) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < i; ++k) n += kKeyed[k] ? 1 : 0;
    return n;
  }
};

// The keyed parameter types, as read.
template <class Params, class Indices>
struct KeyedTypes;
template <class... A, std::size_t... I>
struct KeyedTypes<std::tuple<A...>, std::index_sequence<I...>> {
  template <class T>
  using Wrap = std::conditional_t<kIsKeyed<T>, std::tuple<std::remove_cvref_t<T>>, std::tuple<>>;
  using type = decltype(std::tuple_cat(std::declval<Wrap<A>>()...));
};

template <class T>
struct IsExpected : std::false_type {};
template <class T>
struct IsExpected<std::expected<T, std::string>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The JSON value a body's result resolves with.
template <class R>
auto reply_value(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, bridge::CommandOutcome>) return bridge::serialize_command_outcome(result);
  else if constexpr (std::is_same_v<T, commands::ExecOutput>) return commands::serialize_exec_output(result);
  else if constexpr (std::is_same_v<T, bridge::Json> || std::is_same_v<T, bridge::OrderedJson>)
    return std::forward<R>(result);
  else if constexpr (requires { result.to_json(); })
    return result.to_json();
  else if constexpr (IsOptional<T>::value) {
    if (!result) return bridge::Json(nullptr);
    return bridge::Json(reply_value(*std::forward<R>(result)));
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, std::vector<std::string>>)
    return bridge::Json(std::forward<R>(result));
  else static_assert(sizeof(T) == 0, "no reply for this return type: add it to reply_value");
}

template <class R>
void answer(bridge::ReplyHandle& reply, R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsExpected<T>::value) {
    if (!result) return reply.reject(std::move(result).error());
    if constexpr (std::is_void_v<typename T::value_type>) reply.resolve(bridge::Json(nullptr));
    else reply.resolve(reply_value(*std::move(result)));
  } else {
    reply.resolve(reply_value(std::forward<R>(result)));
  }
}

template <auto Body, Key... Keys>
void invoke(App& app, bridge::Call& call) {
  using S = Signature<decltype(Body)>;
  using Keyed = typename KeyedTypes<typename S::Params, std::make_index_sequence<S::kCount>>::type;
  static_assert(sizeof...(Keys) == S::kKeyedCount, "one payload key per parameter read from the payload");
  auto values = [&]<std::size_t... J>(std::index_sequence<J...>) {
    [[maybe_unused]] constexpr std::array<std::string_view, sizeof...(Keys)> keys = {Keys.view()...};
    return bridge::read_params(call.command, call.payload, bridge::Param<std::tuple_element_t<J, Keyed>>{keys[J]}...);
  }(std::make_index_sequence<sizeof...(Keys)>{});
  if (!values) return call.reply.reject(std::move(values).error());

  auto argument = [&]<std::size_t I>() -> decltype(auto) {
    using A = std::tuple_element_t<I, typename S::Params>;
    if constexpr (kIsApp<A>) return (app);
    else if constexpr (kIsState<A>) return app.state<std::remove_reference_t<A>>();
    else return std::move(std::get<S::keyed_index(I)>(*values));
  };
  auto run = [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    return Body(argument.template operator()<I>()...);
  };
  if constexpr (std::is_void_v<typename S::Result>) {
    run(std::make_index_sequence<S::kCount>{});
    call.reply.resolve(bridge::Json(nullptr));
  } else {
    answer(call.reply, run(std::make_index_sequence<S::kCount>{}));
  }
}

}  // namespace binding

// The entry point of the row for `Body`, reading one payload key per keyed parameter.
template <auto Body, Key... Keys>
inline constexpr void (*bound)(App&, bridge::Call&) = &binding::invoke<Body, Keys...>;

}  // namespace tesmoro
