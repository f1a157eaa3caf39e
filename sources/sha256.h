// SHA-256 of a byte string, by nettle: what the frames ledger keeps of a
// telemetry text too long to keep whole, and what names a share journal after
// its URL (so a journal on disk is found again: the digest must never change).
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace quernavil {

using Sha256Digest = std::array<unsigned char, SHA256_DIGEST_SIZE>;

inline Sha256Digest sha256(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    Sha256Digest digest;
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

}  // namespace quernavil
