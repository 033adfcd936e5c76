#pragma once
// The JSON conventions of the bridge: objects the backend builds list their members in ascending byte order
// (nlohmann::json's own order); records with a declared member order use OrderedJson. Everything crossing the
// bridge is written compact, as UTF-8, with any invalid byte replaced rather than failing the reply.

#include <nlohmann/json.hpp>
#include <string>

namespace tesmoro::bridge {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::string write_json(const Json& value);
std::string write_json(const OrderedJson& value);

// Bytes from a process or a peer as text, every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tesmoro::bridge
