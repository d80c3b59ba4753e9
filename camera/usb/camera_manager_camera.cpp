/*
 * Opens one USB device, binds its pipes to a writer and up to four readers, and runs the readers'
 * threads until it is closed. Open closes any earlier session, configures the device, maps its
 * pipes to roles, binds them, starts the data readers unless that is deferred, and starts the
 * reply reader last. Open, Close, Write and the data-pipe operations hold mLock throughout, and
 * CloseLocked and StartDataReaders rely on their caller holding it.
 */
#include "camera/usb/camera_manager_camera.h"

#include "camera/usb/usb_camera_manager.h"

#include <vector>

namespace Visorium {

CameraManagerCamera::CameraManagerCamera(int32_t deviceNumber, const std::string& devicePath)
    : mDeviceNumber(deviceNumber), mDevicePath(devicePath.substr(0, kMaxPathLength)) {}

CameraManagerCamera::~CameraManagerCamera() { Close(); }

void CameraManagerCamera::CopyRecord(const CameraManagerCamera& record) {
  mDeviceNumber = record.mDeviceNumber;
  mDevicePath = record.mDevicePath;
}

// Its callers hold mLock, so the listener is called with the lock held.
void CameraManagerCamera::DeviceError() {
  if (mListener) mListener->DeviceError();
}

void CameraManagerCamera::Open(bool deferDataReads) {
  cLockGuard guard(mLock);
  CloseLocked();
  cUSBCameraManager* manager = cUSBCameraManager::Instance();
  int status = Platform::kUsbOk;
  std::shared_ptr<Platform::UsbDevice> device = manager->OpenDevice(mDevicePath, status);
  if (!device) return DeviceError();

  status = device->SetConfiguration(0, 0, 0);
  // A device that is already configured is reset and tried once more. If it still reports the
  // same, its present configuration is accepted.
  if (status == Platform::kUsbAlreadyConfigured) {
    device->ResetDevice();
    status = device->SetConfiguration(0, 0, 0);
    if (status == Platform::kUsbAlreadyConfigured) status = Platform::kUsbOk;
  }
  if (status != Platform::kUsbOk) return DeviceError();

  std::vector<uint8_t> pipes;
  if (device->Pipes(pipes) != Platform::kUsbOk || pipes.size() < 2) return DeviceError();
  // Five pipes mean command, reply, imager 1, data, imager 2, in that order. With three or four,
  // the data pipe is the third. With two there is none, and its endpoint is 0.
  mHasImagerPipes = pipes.size() == 5;
  mCommandEndpoint = pipes[0];
  mReplyEndpoint = pipes[1];
  mDataEndpoint = pipes.size() > 2 ? pipes[mHasImagerPipes ? 3 : 2] : 0;
  mImagerEndpoint1 = mHasImagerPipes ? pipes[2] : 0;
  mImagerEndpoint2 = mHasImagerPipes ? pipes[4] : 0;

  // From here on an early return leaves what has been created to the next Open, to Close or to the
  // destructor.
  mOpen = true;
  mWriter = std::make_unique<cUsbWriter>();
  mReplyReader = std::make_unique<CameraUSBIOReader>();
  mDataReader = std::make_unique<CameraUSBIOReader>();
  auto bind = [&](cUsbPipe& pipe, uint32_t endpoint) {
    return manager->BindPipe(mDevicePath, static_cast<uint8_t>(endpoint), pipe, device);
  };
  if (!bind(*mWriter, mCommandEndpoint)) return DeviceError();
  // The readers get the listener here, so SetListener belongs before Open.
  mReplyReader->SetTarget(mReplyEndpoint, mListener);
  if (!bind(*mReplyReader, mReplyEndpoint)) return DeviceError();
  if (mDataEndpoint > 0) {
    mDataReader->SetTarget(mDataEndpoint, mListener);
    if (!bind(*mDataReader, mDataEndpoint)) return DeviceError();
  }
  const uint32_t imagerEndpoints[2] = {mImagerEndpoint1, mImagerEndpoint2};
  std::unique_ptr<CameraUSBIOReader>* imagerReaders[2] = {&mImagerReader1, &mImagerReader2};
  std::atomic<int>* imagerReaderEndpoints[2] = {&mImagerReader1Endpoint, &mImagerReader2Endpoint};
  for (int i = 0; i < 2; ++i) {
    // Endpoint 0 means that the pipe does not exist. The reader then stays null and its published
    // endpoint stays -1.
    if (imagerEndpoints[i] == 0) continue;
    *imagerReaders[i] = std::make_unique<CameraUSBIOReader>();
    imagerReaderEndpoints[i]->store(static_cast<int>(imagerEndpoints[i]));
    (*imagerReaders[i])->SetTarget(imagerEndpoints[i], mListener);
    if (!bind(**imagerReaders[i], imagerEndpoints[i])) return DeviceError();
  }

  // When deferred, the data readers are bound but idle until SetLargeTransfers starts them.
  if (!deferDataReads && !StartDataReaders(kLargeBufferSize)) return DeviceError();

  if (!mReplyReader->SetPool(CameraUSBIOReader::kBufferCount, kReplyBufferSize) ||
      !mReplyReader->StartThread(kMaxReadErrors)) {
    device->RemoveConfiguration();
    return DeviceError();
  }
  // The opened device stays alive as long as a bound pipe holds it.
}

bool CameraManagerCamera::StartDataReaders(int size) {
  CameraUSBIOReader* readers[3] = {mDataReader.get(), mImagerReader1.get(), mImagerReader2.get()};
  for (CameraUSBIOReader* reader : readers) {
    // Missing or unbound readers are skipped, so a device without data pipes still gives true.
    if (!reader || !reader->IsBound()) continue;
    // The thread has to end before SetPool changes the buffers it reads into.
    if (reader->IsRunning()) reader->ShutdownThread();
    if (!reader->SetPool(CameraUSBIOReader::kBufferCount, size)) return false;
    if (!reader->StartThread(kMaxReadErrors)) return false;
  }
  return true;
}

int CameraManagerCamera::Close() {
  cLockGuard guard(mLock);
  CloseLocked();
  return 0;
}

void CameraManagerCamera::CloseLocked() {
  if (mWriter) mWriter->Unbind();
  CameraUSBIOReader* readers[4] = {mReplyReader.get(), mDataReader.get(), mImagerReader1.get(),
                                   mImagerReader2.get()};
  // Each thread is shut down before its pipe is unbound, and all of them before the readers are
  // freed below, so no thread runs on a destroyed reader. Null entries are skipped, which makes
  // closing twice harmless.
  for (CameraUSBIOReader* reader : readers) {
    if (!reader) continue;
    reader->ShutdownThread();
    reader->Unbind();
  }
  mWriter.reset();
  mReplyReader.reset();
  mDataReader.reset();
  mImagerReader1.reset();
  mImagerReader2.reset();
  mImagerReader1Endpoint = -1;
  mImagerReader2Endpoint = -1;
  mOpen = false;
}

int CameraManagerCamera::Write(const uint8_t* data, int length) {
  cLockGuard guard(mLock);
  if (!mWriter || !mWriter->IsBound()) return 0;
  if (mWriter->Write(data, length, kWriteTimeoutMilliseconds) != Platform::kUsbOk) {
    mWriter->ResetPipe();
    DeviceError();
  }
  return length;
}

bool CameraManagerCamera::AbortDataPipe() {
  cLockGuard guard(mLock);
  if (!mDataReader) return false;
  // The pipe stays bound, so ResetDataPipe can start the thread again.
  return mDataReader->ShutdownThread();  // aborts the pipe's pending read first
}

bool CameraManagerCamera::ResetDataPipe() {
  cLockGuard guard(mLock);
  if (!mDataReader || !mDataReader->IsBound()) return false;
  mDataReader->ResetPipe();
  // No new pool is set here, unlike in StartDataReaders.
  return mDataReader->StartThread(kMaxReadErrors);
}

void CameraManagerCamera::SetLargeTransfers(bool on) {
  cLockGuard guard(mLock);
  if (!mDataReader || !StartDataReaders(on ? kLargeBufferSize : kSmallBufferSize)) DeviceError();
}

}  // namespace Visorium
