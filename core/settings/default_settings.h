#pragma once

#include "camera/util/singleton.h"

#include <memory>
#include <string>

class TiXmlDocument;
class cDefaultSettings;

// One looked-up entry of the installation defaults, named by section and key. Looked up
// at most once; the value is cached. Value throws "Accessing unspecified default
// setting" when the file does not give the entry: ask IsSpecified first.
template <class T>
class DefaultSetting {
 public:
  DefaultSetting(cDefaultSettings* owner, const char* section, const char* key);
  void Lookup();
  bool IsSpecified();
  T Value();

 private:
  cDefaultSettings* mOwner;
  char mSection[64] = {};
  char mKey[64] = {};
  bool mLookedUp = false;
  T mValue{};
  bool mSpecified = false;
};

// Defined for these two in the source file.
extern template class DefaultSetting<int>;
extern template class DefaultSetting<bool>;
using DefaultSettingInt = DefaultSetting<int>;
using DefaultSettingBool = DefaultSetting<bool>;

// Optional installation overrides of a few start-up values, from "defaults.xml" in the
// program's configuration folder ($XDG_CONFIG_HOME/Quorvane/defaults.xml; never the
// working folder, which anyone who starts the program may choose). The file holds
// optional top-level sections (Camera, CameraGroup, Interface, Display), each with one
// element per key whose text is the value. Read once, at the first lookup; a missing
// file leaves every entry unspecified silently, a file that does not parse is reported
// through the engine's message sink and also leaves every entry unspecified.
//
// Not locked beyond the singleton's creation: used on the thread that builds the engine
// core and its cameras and groups.
class cDefaultSettings : public Visorium::Singleton<cDefaultSettings> {
 public:
  static constexpr const char* kFileName = "defaults.xml";
  static constexpr const char* kCaption = "Default Settings: defaults.xml";

  cDefaultSettings();                            // the configuration folder's file
  explicit cDefaultSettings(std::string path);   // another file (tests, tools)
  ~cDefaultSettings();
  cDefaultSettings(const cDefaultSettings&) = delete;
  cDefaultSettings& operator=(const cDefaultSettings&) = delete;

  // The path the default constructor reads; empty when there is no configuration folder.
  static std::string DefaultPath();

  void LoadFile();
  // Parses text in place of a file (what LoadFile does once the bytes are read).
  void LoadText(const char* text);
  bool FindInt(const char* section, const char* key, int* out);
  bool FindBool(const char* section, const char* key, bool* out);

  DefaultSettingInt Exposure{this, "Camera", "Exposure"};
  DefaultSettingInt Threshold{this, "Camera", "Threshold"};
  DefaultSettingInt Intensity{this, "Camera", "Intensity"};
  DefaultSettingInt FrameRate{this, "Camera", "FrameRate"};
  DefaultSettingInt VideoType{this, "Camera", "VideoType"};
  DefaultSettingInt PrecisionPacketCap{this, "CameraGroup", "PrecisionPacketCap"};
  DefaultSettingInt DisablePipeReset{this, "Camera", "DisablePipeReset"};
  DefaultSettingInt CameraLayout{this, "Interface", "CameraLayout"};
  DefaultSettingBool VerboseCameraInfo{this, "Display", "VerboseCameraInfo"};
  DefaultSettingBool ObjectFilterInfo{this, "Display", "ObjectFilterInfo"};

 private:
  // The element's text, or null when section or key is missing.
  const char* FindText(const char* section, const char* key);

  std::string mPath;
  bool mLoaded = false;
  std::unique_ptr<TiXmlDocument> mDocument;
};
