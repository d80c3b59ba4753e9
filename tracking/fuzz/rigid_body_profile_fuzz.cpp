// Fuzz target for the rigid-body profile reader: arbitrary bytes are read as a profile
// into a list that already holds one body. A refused profile must leave the list as it
// was; an accepted one must leave every ID unique in 1..1024 and every body within the
// marker limit.
#include "tracking/rigidbodies/rigid_body_list.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cRigidBodyList list;
  list.AddRigidBody("listed");
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    list.LoadRigidBodyProfileText(text, ".");
  } catch (const char*) {
    if (list.Count() != 1 || list.Tracker().BodyCount() != 1) __builtin_trap();
    return 0;
  }
  std::set<int> ids;
  for (int i = 0; i < list.Count(); ++i) {
    const cRigidBody* body = list.RigidBody(i);
    if (body->ID() < 1 || body->ID() > cRigidBodyList::kMaxID || !ids.insert(body->ID()).second) __builtin_trap();
    if (body->ModelPointCount() > cRigidBodyList::kMaxModelPoints) __builtin_trap();
  }
  if (list.Tracker().BodyCount() != list.Count()) __builtin_trap();
  return 0;
}
