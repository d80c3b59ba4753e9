/*
 * Keeps the registered module sources in one list, makes modules from it by index and works out
 * pane sizes. Each source adds itself through its base constructor, Arrange may then reorder the
 * list, and CreateModule calls the chosen source. PaneLayoutOf stands apart: it only turns a
 * module's own figures into a layout.
 */
#include "core/modules/module_factory.h"

#include "core/modules/application_module.h"

#include <algorithm>

// Defined beside the engine modules' registration objects.
void LinkEngineModules();

// The derived source is not yet constructed here, so Register may store the pointer but must not
// call Create or ModuleType on it.
cModuleSource<void>::cModuleSource() { cModuleFactory::Instance()->Register(this); }

void cModuleFactory::Register(cModuleSource<>* source) { mSources.push_back(source); }

void cModuleFactory::Unregister(cModuleSource<>* source) {
  mSources.erase(std::remove(mSources.begin(), mSources.end(), source), mSources.end());
}

void cModuleFactory::Arrange(const std::vector<std::type_index>& order) {
  // An unlisted class ranks as order.size(): with two listed, ranks are 0, 1 and 2 for the rest,
  // which the stable sort leaves in registration order.
  const auto rank = [&order](const cModuleSource<>* source) {
    const auto found = std::find(order.begin(), order.end(), source->ModuleType());
    return static_cast<size_t>(found - order.begin());
  };
  std::stable_sort(mSources.begin(), mSources.end(),
                   [&rank](const cModuleSource<>* a, const cModuleSource<>* b) { return rank(a) < rank(b); });
}

cApplicationModule* cModuleFactory::CreateModule(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return mSources[static_cast<size_t>(index)]->Create();
}

cModuleManager::cModuleManager() {
  LinkEngineModules();
}

// A module with the base defaults gets 260 x 400, at least 220 x 250 and at most 10000 x 10000.
ModulePaneLayout PaneLayoutOf(cApplicationModule& module) {
  ModulePaneLayout layout{};
  layout.id = module.ModuleID() + 1000;
  const int width = module.PaneWidth();
  const int height = module.PaneHeight();
  layout.width = width > 0 ? width : 260;
  layout.height = width > 0 ? height : 400;
  layout.minWidth = width < 1 ? 220 : width;
  layout.minHeight = height < 1 ? 250 : height;
  layout.maxWidth = module.MaxPaneWidth() > 9999 ? 10000 : module.MaxPaneWidth();
  layout.maxHeight = module.MaxPaneHeight() > 9999 ? 10000 : module.MaxPaneHeight();
  layout.visible = module.PaneVisibleAtStart();
  return layout;
}
