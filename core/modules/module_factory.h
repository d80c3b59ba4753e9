#pragma once

#include "camera/util/singleton.h"

#include <typeindex>
#include <vector>

class cApplicationModule;

// Registration of application modules. A module class is announced by one static
// object of its source class, cModuleSource<Module> (cModuleSourcecModuleHistory and so
// on name them), which appends itself to the factory while the program starts; the
// engine core later creates one module per source in registration order. Sources are
// static objects: the factory never owns them. Registration happens during static
// initialisation, before any thread exists.
template <class Module = void>
class cModuleSource;

template <>
class cModuleSource<void> {
 public:
  cModuleSource();
  virtual ~cModuleSource() = default;
  cModuleSource(const cModuleSource&) = delete;
  cModuleSource& operator=(const cModuleSource&) = delete;

  // A new module, owned by the caller; null in the base.
  virtual cApplicationModule* Create() { return nullptr; }
  // The class of the modules it creates.
  virtual std::type_index ModuleType() const { return typeid(void); }
};

template <class Module>
class cModuleSource : public cModuleSource<> {
 public:
  cApplicationModule* Create() override { return new Module(); }
  std::type_index ModuleType() const override { return typeid(Module); }
};

class cModuleFactory : public Visorium::Singleton<cModuleFactory> {
 public:
  void Register(cModuleSource<>* source);
  // Forgets a source (a test's own registration going out of scope).
  void Unregister(cModuleSource<>* source);
  int Count() const { return static_cast<int>(mSources.size()); }
  // Null when index is not below Count.
  cApplicationModule* CreateModule(int index);
  // Puts the sources of the listed module classes first, in the listed order; the others
  // follow in the order they registered. A program fixes its modules' order with it
  // before the engine core is built, whatever order its units were linked in.
  void Arrange(const std::vector<std::type_index>& order);

 private:
  std::vector<cModuleSource<>*> mSources;
};

// Exists so that the units of the engine's own modules, and their registration
// objects, are always linked: its constructor calls one function in each of them.
class cModuleManager : public Visorium::Singleton<cModuleManager> {
 public:
  cModuleManager();
};
