// The "RigidBody" XML element: settings as attributes, one child per model point.

#include "tracking/rigidbodies/rigid_body.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Fixed notation keeps six decimals, so 0.0000001 is stored as 0.000000. The longest finite float
// takes 47 characters (sign, 39 digits, point, six decimals), which fits the buffer.
void SetNumber(TiXmlElement& element, const char* name, float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  element.SetAttribute(name, text);
}

// Missing attributes read as 0; text reads as its leading number (or 0).
float ReadFloat(const TiXmlElement& element, const char* name) {
  const char* text = element.Attribute(name);
  return text ? static_cast<float>(std::strtod(text, nullptr)) : 0.0f;
}

// Clamping matters where long is wider than int: "3000000000" gives 2147483647 instead of a
// wrapped value.
int ReadInt(const TiXmlElement& element, const char* name) {
  const char* text = element.Attribute(name);
  if (!text) return 0;
  // strtol saturates where atoi would overflow.
  const long value = std::strtol(text, nullptr, 10);
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// The null test is needed because a std::string must not be built from a null pointer.
std::string ReadText(const TiXmlElement& element, const char* name) {
  const char* text = element.Attribute(name);
  return text ? text : "";
}

}  // namespace

// Appends one element to parent. The attribute names must stay the same as those in ReadXml, which
// takes a misspelt or absent one as 0 or empty text.
void CRigidBody::WriteXml(TiXmlElement& parent) const {
  TiXmlElement element("RigidBody");
  element.SetAttribute("Version", "1.0");
  element.SetAttribute("Name", mName.c_str());
  element.SetAttribute("ModelFilename", mModelFilename.c_str());
  element.SetAttribute("ID", mID);
  element.SetAttribute("Enabled", mEnabled ? "True" : "False");
  element.SetAttribute("ColorR", mColor[0]);
  element.SetAttribute("ColorG", mColor[1]);
  element.SetAttribute("ColorB", mColor[2]);
  SetNumber(element, "ModelScale", mModelScale);
  SetNumber(element, "ModelRotX", mModelRotation.x);
  SetNumber(element, "ModelRotY", mModelRotation.y);
  SetNumber(element, "ModelRotZ", mModelRotation.z);
  SetNumber(element, "ModelTransX", mModelTranslation.x);
  SetNumber(element, "ModelTransY", mModelTranslation.y);
  SetNumber(element, "ModelTransZ", mModelTranslation.z);
  SetNumber(element, "Flexibility", mFlexibility);
  SetNumber(element, "RotationConst", mRotationConstraint);
  SetNumber(element, "TranslationConst", mTranslationConstraint);
  for (int i = 0; i < ModelPointCount(); ++i) {
    const Vec3& p = ModelPoint(i)->GetWorking();
    TiXmlElement marker("Marker");
    SetNumber(marker, "X", p.x);
    SetNumber(marker, "Y", p.y);
    SetNumber(marker, "Z", p.z);
    // TinyXML inserts a copy, so the marker has to be complete by now, and the local object may go
    // out of scope afterwards. The same holds for the element below.
    element.InsertEndChild(marker);
  }
  parent.InsertEndChild(element);
}

// Replaces the settings, then adds the element's points, and returns the body's resulting point
// count.
int CRigidBody::ReadXml(const TiXmlElement& element) {
  mFlexibility = ReadFloat(element, "Flexibility");
  mRotationConstraint = ReadFloat(element, "RotationConst");
  mTranslationConstraint = ReadFloat(element, "TranslationConst");
  mModelScale = ReadFloat(element, "ModelScale");
  mModelRotation.Set(ReadFloat(element, "ModelRotX"), ReadFloat(element, "ModelRotY"), ReadFloat(element, "ModelRotZ"));
  mModelTranslation.Set(ReadFloat(element, "ModelTransX"), ReadFloat(element, "ModelTransY"),
                        ReadFloat(element, "ModelTransZ"));
  // A missing or zero constraint means none.
  if (!(mRotationConstraint > 0.0f)) mRotationConstraint = -1.0f;
  if (!(mTranslationConstraint > 0.0f)) mTranslationConstraint = -1.0f;
  SetName(ReadText(element, "Name"));
  SetModelFilename(ReadText(element, "ModelFilename"));
  SetID(ReadInt(element, "ID"));
  // The comparison is exact: "true", "1" or a missing attribute leaves the body disabled.
  mEnabled = ReadText(element, "Enabled") == "True";
  SetColor(ReadInt(element, "ColorR"), ReadInt(element, "ColorG"), ReadInt(element, "ColorB"));

  C3DPointSet points;
  int label = 0;
  // Child elements are taken whatever their tag, and labelled from 1 in document order: three
  // children get 1, 2 and 3. Reordering them in the file changes the labels.
  for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
    ++label;
    points.Add(new C3DPoint(label, ReadFloat(*child, "X"), ReadFloat(*child, "Y"), ReadFloat(*child, "Z")));
  }
  AddPoints(points);
  return ModelPointCount();
}
