/*
 * Wraps single endpoints of an opened device: a shared base for binding, reset and abort, a writer
 * for commands, and a reader with its own thread. A reader needs Bind, SetPool and SetTarget
 * before StartThread; its loop then fills the pool buffers in turn and calls the listener
 * directly. ShutdownThread ends the loop through mStopping and an abort of the pipe.
 */
#include "camera/usb/usb_pipes.h"

namespace Visorium {

void cUsbPipe::Bind(std::shared_ptr<Platform::UsbDevice> device, uint8_t endpoint) {
  mDevice = std::move(device);
  mEndpoint = endpoint;
}

void cUsbPipe::Unbind() { mDevice.reset(); }

int cUsbPipe::ResetPipe() {
  return mDevice ? mDevice->ResetPipe(mEndpoint) : Platform::kUsbNoDevice;
}

int cUsbPipe::AbortPipe() {
  return mDevice ? mDevice->AbortPipe(mEndpoint) : Platform::kUsbNoDevice;
}

int cUsbWriter::Write(const uint8_t* data, int length, int timeoutMilliseconds) {
  if (!mDevice) return Platform::kUsbNoDevice;
  int transferred = 0;
  const int status = mDevice->Write(mEndpoint, data, length, timeoutMilliseconds, transferred);
  // A short write becomes an error: 32 of 64 bytes moved with kUsbOk returns kUsbError.
  if (status == Platform::kUsbOk && transferred != length) return Platform::kUsbError;
  return status;
}

// The thread must end here, before the pool and the bound device it reads with are destroyed.
CameraUSBIOReader::~CameraUSBIOReader() { ShutdownThread(); }

void CameraUSBIOReader::SetTarget(uint32_t endpoint, cUSBListener* listener) {
  mTargetEndpoint = endpoint;
  mListener = listener;
}

bool CameraUSBIOReader::SetPool(int count, int size) {
  if (IsRunning() || count < 1 || size < 1) return false;
  if (static_cast<int>(mPool.size()) != count || mBufferSize != size) {
    mPool.assign(static_cast<size_t>(count), std::vector<uint8_t>(static_cast<size_t>(size)));
    mBufferSize = size;
  }
  return true;
}

bool CameraUSBIOReader::StartThread(int maxErrors) {
  if (IsRunning() || !mDevice || mPool.empty()) return false;
  mMaxErrors = maxErrors;
  mThread.Start(&CameraUSBIOReader::Routine, this);
  mThread.SetPriorityHighest();
  return true;
}

bool CameraUSBIOReader::ShutdownThread() {
  if (!IsRunning()) {
    mThread.Stop();  // joins a thread that has just ended
    return true;
  }
  // The stop flag first, so the aborted read ends the loop instead of counting.
  mStopping = true;
  AbortPipe();
  mThread.Stop();
  // Cleared only after the thread has stopped; left set, it would end the next run's loop at once.
  mStopping = false;
  return true;
}

uint32_t CameraUSBIOReader::Routine(cThread* thread) {
  static_cast<CameraUSBIOReader*>(thread->Data())->ReadLoop(thread);
  thread->SetRunning(false);
  return 0;
}

void CameraUSBIOReader::ReadLoop(cThread* thread) {
  int errors = 0;
  size_t next = 0;
  auto stopping = [&] { return mStopping.load() || thread->StopRequested(); };
  // With mMaxErrors at 3 the loop survives three counted failures in a row and ends after the
  // fourth.
  while (!stopping() && errors <= mMaxErrors) {
    std::vector<uint8_t>& buffer = mPool[next];
    int transferred = 0;
    const int status = mDevice->Read(mEndpoint, buffer.data(), mBufferSize,
                                     kReadWaitMilliseconds, transferred);
    // A time-out keeps the same buffer and leaves the error count as it is.
    if (status == Platform::kUsbTimeout) continue;  // nothing yet
    if (stopping()) break;  // the read was aborted for the stop
    next = (next + 1) % mPool.size();
    if (status == Platform::kUsbOk) {
      errors = 0;
      // Runs on this thread, so the next read starts only after the listener returns. The buffer
      // is refilled once the pool wraps round, so its data must not be kept by pointer.
      if (mListener) mListener->DataReceived(mTargetEndpoint, buffer.data(), transferred);
      continue;
    }
    if (status != Platform::kUsbPoweredDown) ++errors;
    if (mListener) mListener->DeviceError();
  }
}

}  // namespace Visorium
