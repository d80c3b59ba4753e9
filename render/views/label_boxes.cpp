#include "render/views/label_boxes.h"

#include <cstddef>

void SeparateLabels(std::vector<cLabelBox>& boxes, float gap) {
  for (std::size_t i = 1; i < boxes.size(); ++i) {
    cLabelBox& box = boxes[i];
    // Each move takes the box above one earlier label for good, so at most i moves.
    for (std::size_t moves = 0; moves <= i; ++moves) {
      const cLabelBox* covered = nullptr;
      for (std::size_t j = 0; j < i && !covered; ++j) {
        const cLabelBox& other = boxes[j];
        if (box.left < other.right + gap && other.left < box.right + gap && box.top < other.bottom + gap &&
            other.top < box.bottom + gap)
          covered = &other;
      }
      if (!covered) break;
      const float up = box.bottom - (covered->top - gap);
      box.top -= up;
      box.bottom -= up;
    }
  }
}
