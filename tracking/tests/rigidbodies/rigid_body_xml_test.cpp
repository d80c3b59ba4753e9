/*
 * Checks that a rigid body survives the trip to XML text and back, and how reading treats gaps and
 * bad values. WrittenText turns a body into text and ReadText feeds text to a body, so a round
 * trip runs through the real printer and parser instead of sharing element objects. ReadXml
 * returns the number of model points it read, which the tests use as their first check.
 */
#include "tracking/rigidbodies/rigid_body.h"

#include "tracking/tests/rigidbodies/rigid_body_fixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

using namespace RigidBodyTesting;

namespace {

// The element a body writes, parsed back from its text as a reader would see it.
std::string WrittenText(const CRigidBody& body) {
  // WriteXml adds its element below a parent, so this one exists only to receive it. Just the
  // child is printed, and it becomes the root when the text is parsed again.
  TiXmlElement parent("Profile");
  body.WriteXml(parent);
  TiXmlPrinter printer;
  parent.FirstChildElement()->Accept(&printer);
  return printer.Str();
}

// Returns the model point count from ReadXml. An exception thrown while reading passes through to
// the caller, which the long name test relies on.
int ReadText(CRigidBody& body, const std::string& text) {
  TiXmlDocument document;
  document.Parse(text.c_str());
  EXPECT_FALSE(document.Error()) << text;
  return body.ReadXml(*document.RootElement());
}

}  // namespace

TEST(RigidBodyXml, WritesAttributesInOrderAndReadsThemBack) {
  CRigidBody body;
  // The name holds characters that XML must escape, so the comparison after reading also covers
  // the escaping in both directions.
  body.SetName("Wand <A> & \"B\"");
  body.SetModelFilename("models/wand.3ds");
  body.SetID(17);
  body.SetEnabled(false);
  // The value 300 does not fit in a byte; it has to come back as 300, neither clamped nor wrapped.
  body.SetColor(10, 20, 300);
  body.SetModelScale(2.5f);
  body.SetModelRotation(Vec3(1.0f, -2.0f, 3.0f));
  body.SetModelTranslation(Vec3(0.25f, 0.5f, -0.75f));
  body.SetFlexibility(0.3f);
  // Numbers are written with six decimals, so this value keeps all its digits in the text.
  body.SetRotationConstraint(0.133955f);
  AddModel(body, Pattern(4));
  const std::string text = WrittenText(body);
  // The library quotes a value holding a double quote with single quotes.
  EXPECT_NE(text.find("<RigidBody Version=\"1.0\" Name='Wand &lt;A&gt; &amp; &quot;B&quot;' "
                      "ModelFilename=\"models/wand.3ds\" ID=\"17\" Enabled=\"False\" ColorR=\"10\" ColorG=\"20\" "
                      "ColorB=\"300\" ModelScale=\"2.500000\" ModelRotX=\"1.000000\""),
            std::string::npos)
      << text;
  // The translation constraint was not set, so its off value of -1 is written out and must still
  // mean none when read back.
  EXPECT_NE(text.find("RotationConst=\"0.133955\" TranslationConst=\"-1.000000\""), std::string::npos) << text;

  CRigidBody copy;
  // An assertion that stops the test, because the loop below indexes four points.
  ASSERT_EQ(ReadText(copy, text), 4);
  EXPECT_EQ(copy.GetName(), body.GetName());
  EXPECT_EQ(copy.ModelFilename(), body.ModelFilename());
  EXPECT_EQ(copy.ID(), 17);
  EXPECT_FALSE(copy.IsEnabled());
  EXPECT_EQ(copy.ColorB(), 300);
  EXPECT_FLOAT_EQ(copy.ModelScale(), 2.5f);
  EXPECT_FLOAT_EQ(copy.ModelTranslation().z, -0.75f);
  EXPECT_FLOAT_EQ(copy.GetFlexibility(), 0.3f);
  EXPECT_NEAR(copy.GetRotationConstraint(), 0.133955f, 1e-6f);
  EXPECT_EQ(copy.GetTranslationConstraint(), -1.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(copy.ModelPoint(i)->GetNumber(), i + 1);
    EXPECT_NEAR(copy.ModelPoint(i)->GetWorking().Distance(body.ModelPoint(i)->GetWorking()), 0.0f, 1e-6f);
  }
}

// Reading follows the element's lenient rules: missing numbers are 0, a zero or missing
// constraint is none, only "True" enables, and every child element is a model point.
TEST(RigidBodyXml, ReadingFillsGapsWithDefaults) {
  CRigidBody body;
  // The count is 3 because the Marker, Point and Other elements each become a point, whatever
  // their names, while the XML comment does not. Enabled is compared with its case, so the
  // lower-case "true" leaves the body disabled.
  EXPECT_EQ(ReadText(body, "<RigidBody Name=\"n\" Enabled=\"true\" RotationConst=\"0\"><Marker X=\"1\"/>"
                           "<Point Y=\"2\"/><!-- note --><Other/></RigidBody>"),
            3);
  EXPECT_FALSE(body.IsEnabled());
  EXPECT_EQ(body.GetRotationConstraint(), -1.0f);
  EXPECT_EQ(body.GetTranslationConstraint(), -1.0f);
  EXPECT_EQ(body.ID(), 0);
  EXPECT_EQ(body.GetFlexibility(), 0.0f);
  EXPECT_FLOAT_EQ(body.ModelPoint(1)->GetWorking().y, 2.0f);
  // Numbers come from the order of the elements, starting at 1, so the third element gets 3
  // without stating it.
  EXPECT_EQ(body.ModelPoint(2)->GetNumber(), 3);

  // A body without points is valid: it writes no Marker elements and reads back as 0 points.
  CRigidBody empty;
  EXPECT_EQ(WrittenText(empty).find("<Marker"), std::string::npos);
  CRigidBody back;
  EXPECT_EQ(ReadText(back, WrittenText(empty)), 0);
}

TEST(RigidBodyXml, ALongNameFailsAfterTheNumbersAreRead) {
  CRigidBody body;
  std::string thrown;
  // The error is thrown as a plain const char*, so a handler for std::exception would not catch
  // it.
  try {
    ReadText(body, "<RigidBody Flexibility=\"0.4\" Name=\"" + std::string(21, 'x') + "\"/>");
  } catch (const char* text) {
    thrown = text;
  }
  EXPECT_EQ(thrown, "Unable to set name");
  // A failed read is not undone: the flexibility from the same element is already stored, so a
  // caller that catches the error holds a partly changed body.
  EXPECT_FLOAT_EQ(body.GetFlexibility(), 0.4f);
}
