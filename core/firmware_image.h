#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Firmware images are sent to a camera only from the configured firmware folder and only
// after they pass two checks: a size the devices accept and the SHA-256 digest written
// beside the image in "<image>.sha256" (the first 64 hexadecimal digits of that file, as
// sha256sum writes it).
namespace FirmwareImage {

constexpr size_t kMinimumSize = 24;               // the length field ends at byte 24
constexpr size_t kMaximumSize = 16 * 1024 * 1024;

// The folder firmware comes from: $XDG_DATA_HOME/Quorvane/firmware (else
// ~/.local/share/Quorvane/firmware) unless a folder was configured.
std::string DefaultFolder();

// SHA-256 of bytes as 64 lowercase hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);

// The digest a manifest names: its first 64 characters when they are all hexadecimal
// (lowercased), else an empty text.
std::string ManifestDigest(const uint8_t* data, size_t size);

// The checked image at folder/name. Throws the refusal text (const char*, valid until
// the next call on this thread) when it is missing, out of size, or does not match its
// digest file.
std::vector<uint8_t> Verify(const std::string& folder, const char* name);

}  // namespace FirmwareImage
