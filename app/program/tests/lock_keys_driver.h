#pragma once

// Locks or unlocks Caps Lock and Num Lock on the test's X server, as the keys would; false
// when the server has no keyboard extension.
bool SetServerLockKeys(bool caps, bool num);
