#pragma once

#include "camera/util/pointer_list.h"

#include <cstdint>
#include <string>

namespace Visorium {

// A node of a circular doubly linked list holding its own copy of a text. A node
// alone points at itself.
class cListNode {
 public:
  explicit cListNode(const char* data);
  ~cListNode();  // unlinks the node from its neighbours
  cListNode(const cListNode&) = delete;
  cListNode& operator=(const cListNode&) = delete;

  bool IsAlone() const { return mNext == nullptr || mNext == this; }
  void InsertAfter(cListNode* node);  // links this (alone) node behind node
  const char* Data() const { return mData.c_str(); }
  cListNode* Next() const { return mNext; }
  cListNode* Previous() const { return mPrevious; }

 private:
  std::string mData;
  cListNode* mNext;
  cListNode* mPrevious;
};

// Splits a console command line into tokens: runs of printable characters ('!'..'~')
// separated by blanks. Other characters are dropped without splitting, except the
// line's last character, which (unless a blank) always joins the last token. Tokens
// keep at most 255 characters. Not locked.
class cCommandLine {
 public:
  static constexpr int kMaxTokenLength = 255;

  cCommandLine() = default;
  ~cCommandLine() { Clear(); }
  cCommandLine(const cCommandLine&) = delete;
  cCommandLine& operator=(const cCommandLine&) = delete;

  void Clear();
  void Parse(const char* text);
  int32_t Count() const { return mCount; }

  // Outside 0..Count()-1 these give "" or 0.
  const char* Text(int32_t index);
  int32_t Int(int32_t index);    // decimal, clamped to the i32 range
  float Float(int32_t index);
  uint32_t Hex(int32_t index);   // 1 to 8 hexadecimal digits, else 0

 private:
  void AddToken(const std::string& token);

  cPointerList mTokens;  // of cListNode, owned
  int32_t mCount = 0;
};

}  // namespace Visorium
