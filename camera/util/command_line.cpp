/*
 * Turns a console line into separately allocated token nodes. Parse discards the previous tokens,
 * gathers characters and hands each finished run to AddToken. Text reads a token by index, and the
 * numeric getters convert its text anew on each call. The nodes are not linked to each other here;
 * the pointer list alone holds them.
 */
#include "camera/util/command_line.h"

#include "camera/util/string_util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Visorium {

cListNode::cListNode(const char* data) : mData(data ? data : ""), mNext(this), mPrevious(this) {}

cListNode::~cListNode() {
  if (!IsAlone()) {
    mPrevious->mNext = mNext;
    mNext->mPrevious = mPrevious;
  }
}

void cListNode::InsertAfter(cListNode* node) {
  if (!node || node == this || !IsAlone()) return;
  mPrevious = node;
  mNext = node->mNext;
  // The old successor is reached through node->mNext, so it must be redirected before that pointer
  // is overwritten.
  node->mNext->mPrevious = this;
  node->mNext = this;
}

void cCommandLine::Clear() {
  for (int32_t i = 0; i < mTokens.Count(); ++i) delete static_cast<cListNode*>(*mTokens.At(i));
  mTokens.Free();
  mCount = 0;
}

void cCommandLine::AddToken(const std::string& token) {
  mTokens.Add(new cListNode(token.c_str()));
  ++mCount;
}

void cCommandLine::Parse(const char* text) {
  Clear();
  if (!text) return;
  const size_t length = std::strlen(text);
  std::string token;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (!token.empty()) AddToken(token);
      token.clear();
      continue;
    }
    const bool printable = c >= '!' && c <= '~';
    const bool last = i + 1 == length;
    // Once 255 characters are kept, the rest up to the next blank is dropped, not split off.
    if ((printable || last) && token.size() < static_cast<size_t>(kMaxTokenLength)) token += c;
  }
  if (!token.empty()) AddToken(token);
}

const char* cCommandLine::Text(int32_t index) {
  if (index < 0 || index >= mCount) return "";
  return static_cast<cListNode*>(*mTokens.At(index))->Data();
}

int32_t cCommandLine::Int(int32_t index) {
  if (index < 0 || index >= mCount) return 0;
  // strtol stops where the number ends: "12ab" gives 12, "abc" gives 0, and "3000000000" ends up
  // as 2147483647.
  const long value = std::strtol(Text(index), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float cCommandLine::Float(int32_t index) {
  if (index < 0 || index >= mCount) return 0.0f;
  return std::strtof(Text(index), nullptr);
}

uint32_t cCommandLine::Hex(int32_t index) {
  if (index < 0 || index >= mCount) return 0;
  const char* token = Text(index);
  const size_t length = std::strlen(token);
  if (length < 1 || length > 8) return 0;
  uint32_t value = 0;
  // Each digit moves the earlier ones up four bits: "1F" goes 1, then 0x10 | 15 = 0x1F. Eight
  // digits fill the 32 bits.
  for (size_t i = 0; i < length; ++i) value = (value << 4) | static_cast<uint32_t>(HexDigitValue(token[i]));
  return value;
}

}  // namespace Visorium
