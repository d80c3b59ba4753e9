/*
 * Answers lookups of default values in an XML file of sections and keys. A DefaultSetting asks its
 * owner once, on first use, and keeps the answer; the owner in turn loads its document on the
 * first lookup, unless LoadText has supplied one. Missing files and entries count as unspecified,
 * and only a parse error is reported.
 */
#include "core/settings/default_settings.h"

#include "camera/util/persistent_settings.h"
#include "core/engine_messages.h"
#include "platform/app_data.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kUnspecified = "Accessing unspecified default setting";

// Names longer than 63 characters are cut, and the cut name is the one looked up.
void CopyName(char (&out)[64], const char* name) {
  std::snprintf(out, sizeof(out), "%s", name ? name : "");
}

// Base-10 integer of the text's leading number; text without one gives 0, and a number
// beyond the int range gives the nearest int rather than an undefined value.
int ParseInt(const char* text) {
  errno = 0;
  // strtol itself stops at the limits of long, so even 99999999999999999999 ends as INT_MAX.
  // "12abc" gives 12.
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The file's lookup for each kind of entry.
bool Find(cDefaultSettings* owner, const char* section, const char* key, int* out) {
  return owner->FindInt(section, key, out);
}

bool Find(cDefaultSettings* owner, const char* section, const char* key, bool* out) {
  return owner->FindBool(section, key, out);
}

}  // namespace

template <class T>
DefaultSetting<T>::DefaultSetting(cDefaultSettings* owner, const char* section, const char* key) : mOwner(owner) {
  CopyName(mSection, section);
  CopyName(mKey, key);
}

template <class T>
void DefaultSetting<T>::Lookup() {
  // A miss is remembered as well, so a document loaded later does not change an entry that was
  // already asked for.
  mLookedUp = true;
  mSpecified = Find(mOwner, mSection, mKey, &mValue);
}

template <class T>
bool DefaultSetting<T>::IsSpecified() {
  if (!mLookedUp) Lookup();
  return mSpecified;
}

// Throws a const char*, so ask IsSpecified first or catch that type.
template <class T>
T DefaultSetting<T>::Value() {
  if (!IsSpecified()) throw kUnspecified;
  return mValue;
}

// The template bodies are in this source file, so another value type needs a line here and its own
// Find overload.
template class DefaultSetting<int>;
template class DefaultSetting<bool>;

cDefaultSettings::cDefaultSettings() : cDefaultSettings(DefaultPath()) {}

cDefaultSettings::cDefaultSettings(std::string path) : mPath(std::move(path)) {}

cDefaultSettings::~cDefaultSettings() = default;

std::string cDefaultSettings::DefaultPath() {
  const std::string folder = Platform::ConfigFolder(false);
  if (folder.empty()) return std::string();
  return folder + "/" + Core::cPersistentSettings::kFolderName + "/" + kFileName;
}

void cDefaultSettings::LoadFile() {
  // Set before the attempt, so a missing or broken file is tried only once.
  mLoaded = true;
  if (!mDocument) mDocument = std::make_unique<TiXmlDocument>();
  if (mPath.empty()) return;
  FILE* file = std::fopen(mPath.c_str(), "rbe");
  if (!file) return;  // no file: every entry stays unspecified, no message
  const bool parsed = mDocument->LoadFile(file);
  std::fclose(file);
  if (!parsed) {
    ReportEngineMessage(kCaption, mDocument->ErrorDesc() ? mDocument->ErrorDesc() : "");
    // Drops what was parsed before the error, so a broken file leaves every entry unspecified
    // rather than some of them.
    mDocument->Clear();
  }
}

void cDefaultSettings::LoadText(const char* text) {
  mLoaded = true;
  mDocument = std::make_unique<TiXmlDocument>();
  mDocument->Parse(text ? text : "");
  if (mDocument->Error()) {
    ReportEngineMessage(kCaption, mDocument->ErrorDesc() ? mDocument->ErrorDesc() : "");
    mDocument->Clear();
  }
}

// Null means no such entry, while an element that is empty or does not begin with text gives "".
// The text belongs to the document and is lost when LoadText replaces it.
const char* cDefaultSettings::FindText(const char* section, const char* key) {
  if (!mLoaded) LoadFile();
  if (!mDocument) return nullptr;
  TiXmlElement* sectionElement = mDocument->FirstChildElement(section);
  if (!sectionElement) return nullptr;
  TiXmlElement* keyElement = sectionElement->FirstChildElement(key);
  if (!keyElement) return nullptr;
  const TiXmlNode* first = keyElement->FirstChild();
  if (first && first->ToText()) return first->Value();
  return "";
}

bool cDefaultSettings::FindInt(const char* section, const char* key, int* out) {
  const char* text = FindText(section, key);
  if (!text) return false;
  // An empty element counts as found and gives 0; out is left alone only when the entry is
  // missing.
  if (out) *out = ParseInt(text);
  return true;
}

bool cDefaultSettings::FindBool(const char* section, const char* key, bool* out) {
  const char* text = FindText(section, key);
  if (!text) return false;
  // Only "true", in any letter case, is true; "1" or "yes" counts as specified but false.
  if (out) *out = strcasecmp(text, "true") == 0;
  return true;
}
