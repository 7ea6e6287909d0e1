#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kovel {

// Verifies a minisign signature of `data`. Both texts are base64 of the files minisign writes: the
// public-key file and the signature file (".minisig"). Signatures over the data itself ("Ed") and over
// its BLAKE2b-512 digest ("ED") are accepted; the trusted comment must carry a valid global signature.
//
// Error messages, which page script receives as they are:
//   the base64 decoder's message        a text is not canonical base64
//   "The signature \"...\" could not be decoded, ..."   a decoded text is not UTF-8
//   "InvalidEncoding"                   a text is not in the shape of its minisign file
//   "UnsupportedAlgorithm"              algorithm bytes other than "Ed" or "ED"
//   "UnexpectedKeyId"                   signed with another key
//   "InvalidSignature"                  data, signature or trusted comment altered
Result<void> minisign_verify(std::string_view public_key_base64, std::string_view signature_base64,
                             std::span<const std::uint8_t> data);

// The same check for data that arrives in pieces, in constant memory whatever its size: the digest of
// a prehashed signature is computed as the pieces come, and so is the SHA-512 hash that an Ed25519
// signature over the data itself ("Ed") starts from. A key or signature that cannot be read is reported
// by finish(), after the data, exactly as minisign_verify reports it.
class MinisignVerifier {
public:
    MinisignVerifier(std::string_view public_key_base64, std::string_view signature_base64);
    ~MinisignVerifier();
    MinisignVerifier(const MinisignVerifier&) = delete;
    MinisignVerifier& operator=(const MinisignVerifier&) = delete;

    void update(std::span<const std::uint8_t> piece);
    // The verdict on everything given to update(); call it once.
    Result<void> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kovel
