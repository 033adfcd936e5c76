/*
 * Checks how command arguments are read from a JSON payload into records and plain values, and
 * pins the exact rejection text for input that does not fit. Small records are described to the
 * reader through RecordDef, then tables of payloads are run through error_of, which turns a
 * success into "<read>" so that both outcomes compare as strings. Tests that care about the values
 * themselves call read_command_argument or read_params directly.
 */
#include "bridge/argument_reader.h"

#include <gtest/gtest.h>

using namespace tesmoro::bridge;

namespace {

// Records shaped like the SSH commands' own, so every reading rule is met by a real shape.
struct InputArgs {
  std::string sessionId;
  std::string data;
};
struct ExecArgs {
  std::string sessionId;
  std::string command;
  // An optional field may be left out or null in the object form, but the array form still needs
  // an element in its place.
  std::optional<std::uint64_t> timeoutMs;
};
struct ResizeArgs {
  std::string sessionId;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
};
struct EnvVar {
  std::string key;
  std::string value;
};
struct ShellArgs {
  std::string sessionId;
  std::optional<std::vector<EnvVar>> environmentVariables;
};
// A record with a single field, needed to reach the singular wording "1 element" in the length
// error.
struct OneField {
  bool flag = false;
};

}  // namespace

// The unnamed namespace is closed before the specializations and reopened after them, because a
// template can only be specialized from a namespace that encloses its own.
template <>
struct tesmoro::bridge::RecordDef<InputArgs> {
  // This text shows up in rejections, as in "expected struct InputArgs with 2 elements", so
  // changing it changes the expected strings below.
  static constexpr std::string_view name = "InputArgs";
  // The order here is the order of elements in the array form, and also the order in which missing
  // fields are looked for: an empty object reports sessionId, not data.
  static constexpr auto fields = std::make_tuple(field("sessionId", &InputArgs::sessionId),
                                                 field("data", &InputArgs::data));
};
template <>
struct tesmoro::bridge::RecordDef<ExecArgs> {
  static constexpr std::string_view name = "ExecArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &ExecArgs::sessionId),
                                                 field("command", &ExecArgs::command),
                                                 field("timeoutMs", &ExecArgs::timeoutMs));
};
template <>
struct tesmoro::bridge::RecordDef<ResizeArgs> {
  static constexpr std::string_view name = "ResizeArgs";
  static constexpr auto fields =
      std::make_tuple(field("sessionId", &ResizeArgs::sessionId), field("cols", &ResizeArgs::cols),
                      field("rows", &ResizeArgs::rows), field("width", &ResizeArgs::width),
                      field("height", &ResizeArgs::height));
};
template <>
struct tesmoro::bridge::RecordDef<EnvVar> {
  static constexpr std::string_view name = "EnvVar";
  static constexpr auto fields = std::make_tuple(field("key", &EnvVar::key), field("value", &EnvVar::value));
};
template <>
struct tesmoro::bridge::RecordDef<ShellArgs> {
  static constexpr std::string_view name = "ShellArgs";
  static constexpr auto fields = std::make_tuple(field("sessionId", &ShellArgs::sessionId),
                                                 field("environmentVariables", &ShellArgs::environmentVariables));
};
template <>
struct tesmoro::bridge::RecordDef<OneField> {
  static constexpr std::string_view name = "OneField";
  static constexpr auto fields = std::make_tuple(field("flag", &OneField::flag));
};

namespace {

// Builds the JSON kind of payload only; the bytes kind is made by hand with std::nullopt in
// PlainValuesAndPayloadForms.
Payload payload(const char* json_text) { return Payload{Json::parse(json_text)}; }

// T cannot be deduced from the arguments, so each call names the type to read. The value that was
// read is dropped, so "<read>" proves acceptance and says nothing about the contents.
template <class T>
std::string error_of(const char* command, const char* key, const char* json_text) {
  auto got = read_command_argument<T>(command, key, payload(json_text));
  return got ? std::string("<read>") : got.error();
}

struct Case {
  const char* payload;
  const char* expected;  // the whole rejection text, or "<read>"
};

// Each family reads through the real wrapper, so the key/command order of the prefix is checked every time.
TEST(ArgumentReader, InputArgsObjectAndArrayForms) {
  // The rows show that unknown keys are ignored and names are case-sensitive: "SessionId" counts
  // as unknown, so sessionId is missing. An array must have exactly one element per field. One
  // element out of two gives "invalid length 1" with the record's name, while three give "invalid
  // length 3" with a different ending. A payload that is itself an array has no keys, so it fails
  // like an object without "args".
  const Case cases[] = {
      {R"({"args":{"sessionId":"s","data":"x","extra":{"deep":[1]}}})", "<read>"},
      {R"({"args":{"sessionId":"s"}})",
       "invalid args `args` for command `ssh_input`: missing field `data`"},
      {R"({"args":{"data":"x"}})", "invalid args `args` for command `ssh_input`: missing field `sessionId`"},
      {R"({"args":{}})", "invalid args `args` for command `ssh_input`: missing field `sessionId`"},
      // "data" sorts before "sessionId", so it is read first and decides the error.
      {R"({"args":{"sessionId":5,"data":7}})",
       "invalid args `args` for command `ssh_input`: invalid type: integer `7`, expected a string"},
      {R"({"args":{"SessionId":"s","data":"x"}})",
       "invalid args `args` for command `ssh_input`: missing field `sessionId`"},
      {R"({"args":["s","x"]})", "<read>"},
      {R"({"args":["s"]})",
       "invalid args `args` for command `ssh_input`: invalid length 1, expected struct InputArgs with 2 elements"},
      {R"({"args":[]})",
       "invalid args `args` for command `ssh_input`: invalid length 0, expected struct InputArgs with 2 elements"},
      {R"({"args":["s","x","y"]})",
       "invalid args `args` for command `ssh_input`: invalid length 3, expected fewer elements in array"},
      {R"({"args":null})", "invalid args `args` for command `ssh_input`: invalid type: null, expected struct InputArgs"},
      {R"({"args":"s"})",
       "invalid args `args` for command `ssh_input`: invalid type: string \"s\", expected struct InputArgs"},
      {R"({"args":true})",
       "invalid args `args` for command `ssh_input`: invalid type: boolean `true`, expected struct InputArgs"},
      {R"({"other":1})", "invalid args `args` for command `ssh_input`: command ssh_input missing required key args"},
      {R"([1,2])", "invalid args `args` for command `ssh_input`: command ssh_input missing required key args"},
      {R"({"args":{"sessionId":"s","data":null}})",
       "invalid args `args` for command `ssh_input`: invalid type: null, expected a string"},
  };
  // The payload is printed on a failure to tell which row broke, and EXPECT lets the remaining
  // rows run.
  for (const Case& c : cases) EXPECT_EQ(error_of<InputArgs>("ssh_input", "args", c.payload), c.expected) << c.payload;
}

TEST(ArgumentReader, OptionalFieldsAndNumbers) {
  // 18446744073709551615 is 2^64 - 1, the largest value a u64 holds, and is read. One more no
  // longer fits an integer and is parsed as floating point, so it is rejected for its type and
  // shown rounded as 18446744073709552000.0. In contrast, -1 is still an integer and is rejected
  // for its value.
  const Case exec[] = {
      {R"({"args":["s","ls"]})",
       "invalid args `args` for command `ssh_exec`: invalid length 2, expected struct ExecArgs with 3 elements"},
      {R"({"args":["s","ls",null]})", "<read>"},
      {R"({"args":{"sessionId":"s","command":"ls","timeoutMs":18446744073709551615}})", "<read>"},
      {R"({"args":{"sessionId":"s","command":"ls","timeoutMs":-1}})",
       "invalid args `args` for command `ssh_exec`: invalid value: integer `-1`, expected u64"},
      {R"({"args":{"sessionId":"s","command":"ls","timeoutMs":18446744073709551616}})",
       "invalid args `args` for command `ssh_exec`: invalid type: floating point `18446744073709552000.0`, "
       "expected u64"},
  };
  for (const Case& c : exec) EXPECT_EQ(error_of<ExecArgs>("ssh_exec", "args", c.payload), c.expected) << c.payload;

  // A u16 takes 0 to 65535, so 65535 is read and 65536 is an invalid value. Anything written with
  // a fraction or exponent is floating point and has the wrong type even when it is whole, as 80.0
  // and 1e3 are. The message prints such numbers in plain decimals, keeping ".0" and the sign of
  // zero: -2.5e-7 becomes -0.00000025. The first row also leaves height out and sets width to
  // null, and both are accepted.
  const Case resize[] = {
      {R"({"args":{"sessionId":"s","cols":80,"rows":24,"width":null}})", "<read>"},
      {R"({"args":{"sessionId":"s","cols":80.5,"rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid type: floating point `80.5`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":80.0,"rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid type: floating point `80.0`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":1e3,"rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid type: floating point `1000.0`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":-1,"rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid value: integer `-1`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":65536,"rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid value: integer `65536`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":70000,"rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid value: integer `70000`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":65535,"rows":0}})", "<read>"},
      {R"({"args":{"sessionId":"s","cols":0.0001,"rows":0}})",
       "invalid args `args` for command `ssh_resize`: invalid type: floating point `0.0001`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":-0.0,"rows":0}})",
       "invalid args `args` for command `ssh_resize`: invalid type: floating point `-0.0`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":-2.5e-7,"rows":0}})",
       "invalid args `args` for command `ssh_resize`: invalid type: floating point `-0.00000025`, expected u16"},
      {R"({"args":{"sessionId":"s","cols":"80","rows":24}})",
       "invalid args `args` for command `ssh_resize`: invalid type: string \"80\", expected u16"},
  };
  for (const Case& c : resize)
    EXPECT_EQ(error_of<ResizeArgs>("ssh_resize", "args", c.payload), c.expected) << c.payload;
}

TEST(ArgumentReader, ListsOfRecordsCarryNoPosition) {
  // The second row's error names only the field `value`, with neither the list's name nor the
  // index of the bad entry. Entries of one list may mix the object and array forms, and a null
  // list is accepted because the field is optional.
  const Case cases[] = {
      {R"({"args":{"sessionId":"s","environmentVariables":[{"key":"A","value":"1"},["B","2"]]}})", "<read>"},
      {R"({"args":{"sessionId":"s","environmentVariables":[{"key":"A"}]}})",
       "invalid args `args` for command `ssh_shell`: missing field `value`"},
      {R"({"args":{"sessionId":"s","environmentVariables":"A=1"}})",
       "invalid args `args` for command `ssh_shell`: invalid type: string \"A=1\", expected a sequence"},
      {R"({"args":{"sessionId":"s","environmentVariables":null,"agentForwarding":true}})", "<read>"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<ShellArgs>("ssh_shell", "args", c.payload), c.expected) << c.payload;

  // The first row's payload is read again to look at the values, which error_of throws away.
  auto got = read_command_argument<ShellArgs>(
      "ssh_shell", "args", payload(R"({"args":{"sessionId":"s","environmentVariables":[{"key":"A","value":"1"},["B","2"]]}})"));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->environmentVariables->size(), 2u);
  // The second entry came as the array ["B","2"], so this proves that elements are assigned by
  // position, in the order of the fields tuple.
  EXPECT_EQ((*got->environmentVariables)[1].key, "B");
  EXPECT_EQ((*got->environmentVariables)[1].value, "2");
}

TEST(ArgumentReader, PlainValuesAndPayloadForms) {
  EXPECT_EQ(error_of<std::string>("ssh_disconnect", "sessionId", R"({})"),
            "invalid args `sessionId` for command `ssh_disconnect`: command ssh_disconnect missing required key "
            "sessionId");
  // A key that is present with null is not a missing key: it reaches the string reader and fails
  // there on its type.
  EXPECT_EQ(error_of<std::string>("ssh_disconnect", "sessionId", R"({"sessionId":null})"),
            "invalid args `sessionId` for command `ssh_disconnect`: invalid type: null, expected a string");
  EXPECT_EQ(error_of<bool>("plugins_toggle", "enabled", R"({"enabled":"yes"})"),
            "invalid args `enabled` for command `plugins_toggle`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(error_of<double>("browser_set_bounds", "x", R"({"x":[1]})"),
            "invalid args `x` for command `browser_set_bounds`: invalid type: sequence, expected f64");
  EXPECT_EQ(error_of<double>("browser_set_bounds", "x", R"({"x":{}})"),
            "invalid args `x` for command `browser_set_bounds`: invalid type: map, expected f64");
  // A whole number is accepted where a double is wanted, although the reverse, 80.0 for a u16, is
  // refused.
  EXPECT_EQ(error_of<double>("browser_set_bounds", "x", R"({"x":3})"), "<read>");
  // A Json parameter takes any value as it stands, so null passes here while it fails for a
  // string.
  EXPECT_EQ(error_of<Json>("hosts_save", "hosts", R"({"hosts":null})"), "<read>");
  EXPECT_EQ(error_of<OneField>("c", "args", R"({"args":[]})"),
            "invalid args `args` for command `c`: invalid length 0, expected struct OneField with 1 element");

  // A payload without JSON stands for a call that sent raw bytes. It gets its own message,
  // distinct from that of a missing key.
  auto bytes = read_command_argument<std::string>("creds_get", "id", Payload{std::nullopt});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(),
            "invalid args `id` for command `creds_get`: command creds_get expected a value for key id but the IPC "
            "call used a bytes payload");
}

TEST(ArgumentReader, StringsAreQuotedAsADebugDisplayShowsThem) {
  // The raw literal holds JSON escapes, so the parsed string contains a real quote, backslash,
  // newline and tab. The message escapes them again, and the expected C++ literal doubles those
  // backslashes once more.
  EXPECT_EQ(error_of<bool>("c", "k", R"({"k":"a\"b\\c\nd\te"})"),
            "invalid args `k` for command `c`: invalid type: string \"a\\\"b\\\\c\\nd\\te\", expected a boolean");
  // A negative integer is a wrong type for a boolean, whereas for an unsigned field it was a wrong
  // value.
  EXPECT_EQ(error_of<bool>("c", "k", R"({"k":-12})"), "invalid args `k` for command `c`: invalid type: integer `-12`, expected a boolean");
}

TEST(ArgumentReader, ChannelReferences) {
  // 4294967295 is 2^32 - 1, the largest id accepted; the list of bad values below holds the number
  // after it.
  auto ok = read_command_argument<ChannelRef>("ssh_shell", "onData", payload(R"({"onData":"__CHANNEL__:4294967295"})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->id, 4294967295u);
  // A value that is not a string fails with the usual prefixed message, before the channel format
  // is looked at.
  EXPECT_EQ(error_of<ChannelRef>("ssh_shell", "onData", R"({"onData":5})"),
            "invalid args `onData` for command `ssh_shell`: invalid type: integer `5`, expected a string");
  // In turn: no prefix, no digits, an id one too large, a trailing character and a sign. The
  // digits must fill the whole rest of the text, so "1x" is not read as 1.
  for (const char* bad : {"channel", "__CHANNEL__:", "__CHANNEL__:4294967296", "__CHANNEL__:1x", "__CHANNEL__:-1"}) {
    Json p = {{"onData", bad}};
    auto got = read_command_argument<ChannelRef>("ssh_shell", "onData", Payload{p});
    ASSERT_FALSE(got) << bad;
    // Unlike the other rejections, this text names neither the key nor the command.
    EXPECT_EQ(got.error(), std::string("invalid channel value `") + bad +
                               "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

TEST(ArgumentReader, ParametersAreReadInOrderAndTheFirstFailureDecides) {
  // The payload lists cred before id, yet the results come back in the order of the Param
  // arguments.
  auto both = read_params("creds_set", payload(R"({"cred":{"password":"p"},"id":"h1"})"), Param<std::string>{"id"},
                          Param<Json>{"cred"});
  ASSERT_TRUE(both);
  EXPECT_EQ(std::get<0>(*both), "h1");
  EXPECT_EQ(std::get<1>(*both)["password"], "p");

  // Both parameters are bad here, id by its type and cred by its absence, and only the first one
  // is reported.
  auto first_fails = read_params("creds_set", payload(R"({"id":1})"), Param<std::string>{"id"}, Param<Json>{"cred"});
  ASSERT_FALSE(first_fails);
  EXPECT_EQ(first_fails.error(), "invalid args `id` for command `creds_set`: invalid type: integer `1`, expected a string");

  // With a good id the reading goes on to cred, so the error now names that key.
  auto second_fails = read_params("creds_set", payload(R"({"id":"h1"})"), Param<std::string>{"id"}, Param<Json>{"cred"});
  ASSERT_FALSE(second_fails);
  EXPECT_EQ(second_fails.error(), "invalid args `cred` for command `creds_set`: command creds_set missing required key cred");
}

}  // namespace
