#pragma once

#include <cstdint>

namespace Visorium {

// ASCII text and number helpers. Case folding maps 'A'..'Z' to 'a'..'z' only; a null
// text counts as empty.

bool StringEqualNoCase(const char* a, const char* b);
// False for an empty haystack; an empty needle is found in any other haystack.
bool StringContainsNoCase(const char* needle, const char* haystack);
bool StringEqual(const char* a, const char* b);
// Copies src into dest of size bytes; a text that does not fit is cut so that the
// terminator always lands inside dest.
void StringCopy(char* dest, const char* src, int size);

// Position of the character in "0123456789ABCDEF" ('a'..'f' as 'A'..'F'); else 0.
int HexDigitValue(char c);
// Six upper-case digits and a zero into out (7 bytes): low byte first, each byte
// high digit first; 0x012345 gives "452301".
void FormatHex24(uint32_t value, char* out);

inline float Lerp(float a, float b, float t) { return (b - a) * t + a; }
inline int MinInt(int a, int b) { return a < b ? a : b; }
inline int MaxInt(int a, int b) { return a > b ? a : b; }

void MemoryCopy(void* dest, const void* src, int count);
void MemorySet(void* dest, int value, int count);

// Interlocked reference-count steps; return the new value.
int32_t AtomicIncrement(int32_t* counter);
int32_t AtomicDecrement(int32_t* counter);

}  // namespace Visorium
