#pragma once

// The keyboard's lock keys as the desktop's indicators show them. Read from the X
// server's keyboard indicators; all off where the program runs on another platform.
// User-interface thread.
namespace LockKeys {

struct State {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

State Read();

}  // namespace LockKeys
