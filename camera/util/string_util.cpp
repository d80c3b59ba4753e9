/*
 * Compares, searches and copies text, converts hex digits, and wraps memory and counter
 * operations. The text functions turn null into an empty string before they read it, and the
 * case-insensitive ones compare through one folding step that ignores the locale.
 */
#include "camera/util/string_util.h"

#include <atomic>
#include <cstring>

namespace Visorium {

namespace {
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
const char* OrEmpty(const char* text) { return text ? text : ""; }
}  // namespace

bool StringEqualNoCase(const char* a, const char* b) {
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (; *a && *b; ++a, ++b) {
    if (Fold(*a) != Fold(*b)) return false;
  }
  // The loop stops when either text ends, so both must have ended here: "abc" and "abcd" differ.
  return *a == 0 && *b == 0;
}

bool StringContainsNoCase(const char* needle, const char* haystack) {
  needle = OrEmpty(needle);
  haystack = OrEmpty(haystack);
  if (*haystack == 0) return false;
  const size_t needleLength = std::strlen(needle);
  const size_t haystackLength = std::strlen(haystack);
  if (needleLength > haystackLength) return false;
  // Comparing the sum avoids an unsigned subtraction; a needle of 2 in a haystack of 5 is tried at
  // starts 0 to 3.
  for (size_t start = 0; start + needleLength <= haystackLength; ++start) {
    size_t i = 0;
    while (i < needleLength && Fold(haystack[start + i]) == Fold(needle[i])) ++i;
    if (i == needleLength) return true;
  }
  return false;
}

bool StringEqual(const char* a, const char* b) {
  return std::strcmp(OrEmpty(a), OrEmpty(b)) == 0;
}

void StringCopy(char* dest, const char* src, int size) {
  if (!dest || size < 1) return;
  src = OrEmpty(src);
  int i = 0;
  for (; i < size - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

void FormatHex24(uint32_t value, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Only the low 24 bits are used, so 0xFF012345 formats like 0x012345.
  for (int byte = 0; byte < 3; ++byte) {
    const uint32_t b = (value >> (8 * byte)) & 0xFF;
    out[2 * byte] = kDigits[b >> 4];
    out[2 * byte + 1] = kDigits[b & 0xF];
  }
  out[6] = 0;
}

void MemoryCopy(void* dest, const void* src, int count) {
  // Overlapping ranges are allowed, as memmove handles them; a count of zero or less leaves dest
  // untouched.
  if (count > 0) std::memmove(dest, src, static_cast<size_t>(count));
}

void MemorySet(void* dest, int value, int count) {
  if (count > 0) std::memset(dest, value, static_cast<size_t>(count));
}

int32_t AtomicIncrement(int32_t* counter) {
  // The result comes from the atomic step itself; reading the counter again could pick up another
  // thread's change.
  return std::atomic_ref<int32_t>(*counter).fetch_add(1) + 1;
}

int32_t AtomicDecrement(int32_t* counter) {
  // Of several threads dropping references, just the one that takes the count from 1 to 0 gets 0
  // back.
  return std::atomic_ref<int32_t>(*counter).fetch_sub(1) - 1;
}

}  // namespace Visorium
