/*
 * Exercises the default behaviour of the input framework's base classes, then the attach protocol
 * built on them. An input counts as free until a listener is set, and a manager hands out free
 * inputs by index and reports changes to its own optional listener. The last manager test plays
 * the camera side: refresh, walk the indices, attach a listener to whatever input comes back.
 * Repeating that pass must find nothing new.
 */
#include "camera/input/input_base.h"
#include "camera/input/input_listener.h"
#include "camera/input/input_manager.h"
#include "camera/input/input_manager_listener.h"
#include "camera/input/usb_listener.h"
#include "camera/tests/support/simulated_input_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace Visorium {
namespace {

// The smallest input: only the one abstract operation filled in.
class PlainInput : public cInputBase {
 public:
  bool NoReplies() override { return false; }
};

class CountingManagerListener : public cInputManagerListener {
 public:
  void DevicesChanged() override { ++mChanged; }
  void DeviceRemoved() override { ++mRemoved; }
  int mChanged = 0;
  int mRemoved = 0;
};

// Can be instantiated without overrides because the callbacks of cInputListener have default
// bodies. It serves as a mere address to attach.
class NullListener : public cInputListener {};

TEST(InputBase, BaseAcceptsWritesWithoutSendingAndReportsNoIdentity) {
  PlainInput input;
  const uint8_t packet[] = {0x17, 0x01};
  // The base reports the full length as written, so a caller comparing the result with the length
  // sees success; an empty write with a null pointer gives 0.
  EXPECT_EQ(input.Write(packet, 2), 2);
  EXPECT_EQ(input.SendRaw(packet, 2), 2);
  EXPECT_EQ(input.Write(nullptr, 0), 0);
  EXPECT_EQ(input.InputType(), kInputTypeNone);
  EXPECT_EQ(input.Path(), "");
  EXPECT_EQ(input.DeviceID(), "");
  EXPECT_EQ(input.DeviceModel(), 0);
  EXPECT_EQ(input.DeviceVariant(), 0);
  EXPECT_EQ(input.DeviceExtra(), 0);
  EXPECT_FALSE(input.AddressCheck());
  EXPECT_FALSE(input.NoReplies());
  EXPECT_EQ(input.DeviceNumber(), 0);
  // Operations without a base behaviour are harmless on a closed base input.
  input.Start();
  input.SetDeferDataReads(true);
  input.SetLargeTransfers(true);
  input.AbortDataPipe();
  input.ResetDataPipe();
  input.Suspend();
  input.Resume();
  input.Close();
}

TEST(InputBase, InputIsFreeUntilACameraBecomesItsListener) {
  PlainInput input;
  NullListener camera;
  EXPECT_TRUE(input.IsFree());
  EXPECT_EQ(input.Listener(), nullptr);
  // Setting the listener is what claims the input; there is no separate flag to keep in step.
  input.SetListener(&camera);
  EXPECT_FALSE(input.IsFree());
  EXPECT_EQ(input.Listener(), &camera);
}

TEST(InputManager, BaseListsNoDevicesAndNamesItself) {
  InputManager manager;
  manager.Refresh();
  EXPECT_EQ(manager.DeviceCount(), 0);
  EXPECT_EQ(manager.Device(0), nullptr);
  // A nonzero start value makes a stray write of 0 visible.
  int kind = 42;
  manager.DeviceInfo(0, kind);
  EXPECT_EQ(kind, 42);  // left unchanged
  EXPECT_STREQ(manager.Name(), "Input Manager Base Device");
}

TEST(InputManager, NotificationsReachTheListenerOnlyWhenOneIsSet) {
  InputManager manager;
  manager.NotifyDevicesChanged();  // no listener: nothing happens
  manager.NotifyDeviceRemoved();
  CountingManagerListener listener;
  manager.SetListener(&listener);
  manager.NotifyDevicesChanged();
  // Called twice to show that notifications are passed on one by one and not merged.
  manager.NotifyDevicesChanged();
  manager.NotifyDeviceRemoved();
  EXPECT_EQ(listener.mChanged, 2);
  EXPECT_EQ(listener.mRemoved, 1);
  // Detaching with null must stop delivery, so the count stays at 2 after the next notification.
  manager.SetListener(nullptr);
  manager.NotifyDevicesChanged();
  EXPECT_EQ(listener.mChanged, 2);
}

// The camera manager's refresh pass over a manager that keeps the framework's contract:
// out-of-range indices and attached inputs yield nothing, so a second pass never
// attaches an input twice.
TEST(InputManager, RefreshPassAttachesEachFreeInputOnce) {
  Testing::SimulatedInputManager manager;
  CountingManagerListener managerListener;
  manager.SetListener(&managerListener);
  // The second argument is the kind that DeviceInfo later reports for this device. Adding a device
  // also notifies the listener, hence two changes before any refresh.
  manager.AddDevice(new Testing::SimulatedDevice(), 7);
  manager.AddDevice(new Testing::SimulatedDevice(), 12);
  EXPECT_EQ(managerListener.mChanged, 2);

  // Two passes over two devices could attach four times at worst. Four listeners keep the index in
  // range in that case, so a broken contract shows up as a failed comparison.
  std::vector<NullListener> cameras(4);
  size_t nextCamera = 0;
  std::vector<int> attachedKinds;
  auto refreshPass = [&] {
    manager.Refresh();
    for (int i = 0; i < manager.DeviceCount(); ++i) {
      int kind = 0;
      manager.DeviceInfo(i, kind);
      cInputBase* input = manager.Device(i);
      // Null stands for an input that is already attached, so the pass skips it and goes on to the
      // next index.
      if (!input) continue;
      input->SetListener(&cameras[nextCamera++]);
      attachedKinds.push_back(kind);
    }
  };
  refreshPass();
  refreshPass();
  EXPECT_EQ(attachedKinds, (std::vector<int>{7, 12}));
  // Index 2 is one past the end and -1 is below the start, while 0 is a valid index whose input is
  // taken. All three look the same to the caller.
  EXPECT_EQ(manager.Device(2), nullptr);
  EXPECT_EQ(manager.Device(-1), nullptr);
  EXPECT_EQ(manager.Device(0), nullptr);
}

// Passing means only that the default handlers return; there is no state to inspect.
TEST(USBListener, BaseIgnoresEveryReport) {
  cUSBListener listener;
  uint8_t data[4] = {1, 2, 3, 4};
  listener.DataReceived(0x81, data, 4);
  listener.DeviceError();
  listener.HostControllerError();
  SUCCEED();
}

}  // namespace
}  // namespace Visorium
