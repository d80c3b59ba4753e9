#pragma once

// Header-only: for GUI tests that drive the kit's property grids (link lm_app_kit).
#include "app/kit/property_grid.h"

#include <QtCore/QStringList>

namespace GuiTesting {

// The item under the categories and items named in order ("Options/Residual").
inline PropertyGridItem* Item(PropertyGrid* grid, const QString& path) {
  const QStringList parts = path.split('/');
  PropertyGridItem* item = nullptr;
  for (int i = 0; i < grid->CategoryCount() && !item; ++i) {
    if (grid->Category(i)->Caption() == parts.front()) item = grid->Category(i);
  }
  for (int p = 1; item && p < parts.size(); ++p) {
    PropertyGridItem* next = nullptr;
    for (int c = 0; c < item->ChildCount() && !next; ++c) {
      if (item->Child(c)->Caption() == parts[p]) next = item->Child(c);
    }
    item = next;
  }
  return item;
}

// Enters a value as the in-place editor does: through the item's rules, then the owner
// hears of it.
inline bool Enter(PropertyGrid* grid, const QString& path, const QString& text) {
  PropertyGridItem* item = Item(grid, path);
  return item && item->OnValueChanged(text);
}

}  // namespace GuiTesting
