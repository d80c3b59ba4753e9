// The rigid-body profile: an XML document whose root "RigidBodyProfile" holds one
// "RigidBody" element per body. Profiles come from outside, so a whole file is checked
// before any body is made from it.

#include "tracking/rigidbodies/rigid_body_list.h"

#include "platform/read_file.h"
#include "platform/replace_file.h"

#include <tinyxml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

// These are thrown as const char* pointers to literals, so a handler must catch const char*; one
// for std::exception does not see them.
constexpr const char* kUnreadable = "Unable to load profile";
constexpr const char* kMalformed = "Profile has a rigid body with a missing or malformed attribute";
constexpr const char* kIDOutOfRange = "Profile has a rigid-body ID out of range";
constexpr const char* kIDInUse = "Profile has a rigid-body ID that is already in use";
constexpr const char* kTooManyMarkers = "Profile has a rigid body with too many markers";

// CheckBody requires every name in these two lists to be present and to parse; only Flexibility
// and ID get a range check on top.
const char* const kFloatAttributes[] = {"ModelScale", "ModelRotX",   "ModelRotY",     "ModelRotZ",
                                        "ModelTransX", "ModelTransY", "ModelTransZ",   "Flexibility",
                                        "RotationConst", "TranslationConst"};
const char* const kIntAttributes[] = {"ID", "ColorR", "ColorG", "ColorB"};

// The whole text is one finite number.
bool ParseFloat(const char* text, double& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  // The end check refuses "1.5x" and text with no number, and isfinite refuses "inf", which strtod
  // accepts. The last bound keeps the value within what a float can hold.
  return *end == '\0' && errno != ERANGE && std::isfinite(value) && std::fabs(value) <= 3.0e38;
}

bool ParseInt(const char* text, long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  // long can be 64 bits wide, so the 32-bit range is checked here; that lets a caller cast the
  // result to int without loss.
  return *end == '\0' && errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
}

// Throws at the first fault and returns nothing. It only reads the list; ids is the one thing it
// changes, gathering the IDs seen so far in the file.
void CheckBody(const TiXmlElement& element, std::set<long>& ids, const cRigidBodyList& list) {
  if (std::strcmp(element.Value(), "RigidBody") != 0) throw kMalformed;
  const char* name = element.Attribute("Name");
  const char* model = element.Attribute("ModelFilename");
  const char* enabled = element.Attribute("Enabled");
  if (!name || std::strlen(name) > static_cast<size_t>(CRigidBody::kMaxNameLength)) throw kMalformed;
  if (!model || std::strlen(model) > static_cast<size_t>(CRigidBody::kMaxModelFilenameLength)) throw kMalformed;
  if (!enabled || (std::strcmp(enabled, "True") != 0 && std::strcmp(enabled, "False") != 0)) throw kMalformed;
  double number = 0.0;
  for (const char* attribute : kFloatAttributes) {
    if (!ParseFloat(element.Attribute(attribute), number)) throw kMalformed;
  }
  // Parsed again because number now holds the last attribute of the loop. It cannot fail here,
  // since the loop has already accepted this text.
  ParseFloat(element.Attribute("Flexibility"), number);
  if (number < 0.0 || number > 1.0) throw kMalformed;
  long integer = 0;
  for (const char* attribute : kIntAttributes) {
    if (!ParseInt(element.Attribute(attribute), integer)) throw kMalformed;
  }
  ParseInt(element.Attribute("ID"), integer);
  if (integer < 1 || integer > cRigidBodyList::kMaxID) throw kIDOutOfRange;
  // The set catches an ID repeated within the file and the list one held by an existing body. The
  // range check has to come first, so that the cast is in bounds.
  if (!ids.insert(integer).second || list.RigidBodyByID(static_cast<int>(integer))) throw kIDInUse;

  int markers = 0;
  for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (std::strcmp(child->Value(), "Marker") != 0) throw kMalformed;
    for (const char* axis : {"X", "Y", "Z"}) {
      if (!ParseFloat(child->Attribute(axis), number)) throw kMalformed;
    }
    // Marker 256 is accepted and marker 257 throws.
    if (++markers > cRigidBodyList::kMaxModelPoints) throw kTooManyMarkers;
  }
}

std::string ReadProfileFile(const std::string& path) {
  std::error_code error;
  // A directory or a missing path is refused here, and the error_code overload keeps the check
  // from throwing a filesystem exception.
  if (!std::filesystem::is_regular_file(path, error)) throw kUnreadable;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > static_cast<uintmax_t>(cRigidBodyList::kMaxProfileBytes)) throw kUnreadable;
  std::string text;
  // The size was taken before the read and the file may have grown since, so the limit is passed
  // to the read as well.
  if (!Platform::ReadFileText(path, text, static_cast<size_t>(cRigidBodyList::kMaxProfileBytes))) throw kUnreadable;
  return text;
}

}  // namespace

void cRigidBodyList::SaveRigidBodyProfile(const std::string& path) const {
  TiXmlElement root("RigidBodyProfile");
  root.SetAttribute("Version", "1.0");
  for (int i = 0; i < mBodies.GetCount(); ++i) mBodies.GetAt(i)->WriteXml(root);
  TiXmlDocument document;
  // TinyXML inserts a copy of root, so all bodies have to be written into it before this call.
  document.InsertEndChild(root);
  TiXmlPrinter printer;
  document.Accept(&printer);
  if (!Platform::ReplaceFile(path, printer.Str().data(), printer.Str().size(), 0644u)) throw "Unable to save profile";
}

void cRigidBodyList::LoadRigidBodyProfile(const std::string& path) {
  const std::string text = ReadProfileFile(path);
  // For "/data/p.xml" the folder is "/data". A bare "p.xml" gives an empty folder, and model paths
  // then resolve from the working directory.
  LoadRigidBodyProfileText(text, std::filesystem::path(path).parent_path().string());
}

// Walks the elements twice: the first pass only checks, the second builds and appends. Every
// format and ID error is therefore thrown before the listener is told or the list grows.
void cRigidBodyList::LoadRigidBodyProfileText(const std::string& text, const std::string& folder) {
  TiXmlDocument document;
  document.Parse(text.c_str());
  if (document.Error()) throw kUnreadable;
  const TiXmlElement* root = document.RootElement();
  if (!root || std::strcmp(root->Value(), "RigidBodyProfile") != 0) throw kUnreadable;

  std::set<long> ids;
  int bodies = 0;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    CheckBody(*e, ids, *this);
    ++bodies;
  }
  // The listed and the new bodies share one limit: 1020 listed and 5 in the profile are refused.
  if (Count() + bodies > kMaxID) throw kIDOutOfRange;

  if (mListener) mListener->RigidBodyProfileLoading();
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    // The pointer owns the body until it is appended, so an exception on the way frees it.
    auto body = std::make_unique<cRigidBody>();
    body->ReadXml(*e);
    const std::string model = body->ModelFilename();
    if (!model.empty()) {
      std::filesystem::path file(model);
      // With folder "/data", "m/arm.obj" becomes "/data/m/arm.obj"; an absolute path is used as it
      // is.
      if (file.is_relative()) file = std::filesystem::path(folder) / file;
      try {
        body->LoadModel(file.string(), mModelLoader);
      } catch (const char*) {
        // The body stays, without a model.
      }
      // The profile's own text is kept, so saving again keeps the reference.
      body->SetModelFilename(model);
    }
    // Ownership passes to the list here, so the body must not be used through this pointer
    // afterwards.
    Append(body.release());
  }
}
