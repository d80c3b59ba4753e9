#pragma once

namespace Core {

class cSerializer;

// Zip archives held in serializers, entirely in memory. Input serializers are taken
// whole from their read position (their remaining bytes are read); a result goes to the
// output serializer in one write, and only when the operation succeeds.
//
// Archive bytes come from files and devices, so nothing in them is trusted: an entry
// larger than kMaxZipEntryBytes, one that inflates to more or fewer bytes than it
// declares, or one whose CRC differs is refused.
constexpr int kMaxZipEntryBytes = 64 * 1024 * 1024;
// The archive ZipReplaceEntry builds starts with an area of this many bytes and grows
// up to kMaxZipArchiveBytes; beyond that it fails.
constexpr int kZipArchiveArea = 1000000;
constexpr int kMaxZipArchiveBytes = 256 * 1024 * 1024;

// Extracts the entry (name compared ignoring letter case) into output. False, output
// untouched, when the bytes are no archive, the entry is absent or it is refused.
bool UnzipToSerializer(const char* entryName, cSerializer& archive, cSerializer& output);

// Writes to output a new archive holding every entry of the existing archive whose
// name differs from entryName (exact comparison), in archive order, and then data as
// entryName. An existing serializer that holds no archive counts as empty. False,
// output untouched, when an existing entry is refused or the archive would outgrow
// kMaxZipArchiveBytes.
bool ZipReplaceEntry(const char* entryName, cSerializer& existing, cSerializer& output, cSerializer& data);

}  // namespace Core
