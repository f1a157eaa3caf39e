// SHA-256 of a byte string: what the frames ledger keeps of a telemetry text too
// long to keep whole, so that merging still compares whole texts.
#pragma once

#include <array>
#include <string_view>

namespace quernavil {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest sha256(std::string_view bytes);

}  // namespace quernavil
