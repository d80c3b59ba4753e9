#pragma once

#include <cstdint>
#include <cstdio>

// A short list of 3D points kept in a binary file: int32 count, then x, y, z floats per
// point, little-endian, no header. The record holds at most 100 points.
struct cPointList {
  static constexpr int kMaxPoints = 100;
  int32_t count = 0;
  float points[kMaxPoints][3] = {};
};

// Reads the count and at most the first 100 points, byte by byte; bytes past the end of
// the file read as 0xFF (a count read there is -1, a float all ones). Returns the count
// as read; the record keeps 0..100 of them.
int ReadPointListFile(cPointList& list, FILE* file);
// Writes the record's points; returns 3 x count, or -1 when the file refuses a byte.
int WritePointListFile(const cPointList& list, FILE* file);
