#pragma once
// Verification of minisign signatures (Ed25519; "ED" signs the BLAKE2b-512 digest of the file, the legacy "Ed"
// the file itself), with the key id and the trusted comment's global signature checked too.

#include <expected>
#include <string>
#include <string_view>

namespace tesmoro::host {

// Checks `data` against a .minisig text and a minisign public-key file text (comment line and key line).
// Nothing is accepted unless every check passes.
[[nodiscard]] std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature_text,
                                                               std::string_view public_key_text);

}  // namespace tesmoro::host
