// The device debug console's command table.
#include "camera/console/console_commands.h"

#include "camera/console/module_console.h"
#include "camera/core/camera.h"
#include "camera/util/command_line.h"
#include "camera/util/library_info.h"
#include "camera/util/string_util.h"
#include "camera/util/timer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace Visorium {

namespace {

using Handler = void (*)(cModuleConsole& console, Camera& camera, cCommandLine& line);

// A command of the table: its help line is printed as it stands.
class cTableCommand : public cCommandLineCommand {
 public:
  // The name is copied into the base class's fixed buffer, but the help text and the handler are
  // kept as bare pointers. The help text must therefore outlive the command, as the string
  // literals of the command table do.
  cTableCommand(const char* name, const char* help, Handler handler)
      : cCommandLineCommand(name), mHelp(help), mHandler(handler) {}

  void ShowHelp(cModuleConsole* console, Camera* camera) override {
    (void)camera;
    // The help text goes through "%s" so that a percent sign in it is printed and not taken as a
    // format.
    console->Print("%s", mHelp);
  }
  // Handlers take references, so neither pointer may be null here. ExecuteLine checks the camera
  // before it calls this; ShowHelp can be called without a camera because it ignores that
  // argument.
  void Execute(cModuleConsole* console, Camera* camera, cCommandLine& line) override {
    mHandler(*console, *camera, line);
  }

 private:
  const char* mHelp;
  Handler mHandler;
};

// True when the line has the command's word count; prints its format line otherwise.
bool HasWords(cModuleConsole& console, cCommandLine& line, int words, const char* format) {
  // Count includes the command word itself, so a command with two arguments asks for 3. Handlers
  // call this before they read any argument and return at once when it fails.
  if (line.Count() == words) return true;
  console.Print("Invalid command. Format: %s\r\n", format);
  return false;
}

void Info(cModuleConsole& console, Camera& camera, cCommandLine&) {
  // Name returns a string by value. The temporary lives until the end of this statement, long
  // enough for Print to format it.
  console.Print("Device Name  : %s\r\n", camera.Name().c_str());
  console.Print("Serial Number: %d\r\n", camera.Serial());
  console.Print("Resolution   : %d,%d\r\n", camera.PhysicalWidth(), camera.PhysicalHeight());
  console.Print("Default Rate : %d Frames/sec\r\n", camera.DefaultFrameRate());
  console.Print("Imager       : %.2fmm x %.2fmm\r\n", camera.ImagerWidthMM(),
                camera.ImagerHeightMM());
  if (camera.HasHighPowerMode()) console.Print("PowerDefault : 0x%x\r\n", camera.PowerDefault());
}

void ShowData(cModuleConsole& console, Camera&, cCommandLine& line) {
  // The number becomes the countdown that Tap works on: "showdata 5" shows the next five packets,
  // "showdata 0" switches the display off, and a bare "showdata" sets -1, which shows packets
  // until the count is changed.
  console.SetIncomingDataCount(line.Count() >= 2 ? line.Int(1) : -1);
}

void ShowComm(cModuleConsole& console, Camera&, cCommandLine& line) {
  // With fewer than three words both directions are shown without limit, so "showcomm in" opens
  // the outgoing side too. With three words or more only the named direction changes, and a second
  // word other than "in" or "out" changes nothing.
  if (line.Count() < 3) {
    console.SetIncomingCommunicationCount(-1);
    console.SetOutgoingCommunicationCount(-1);
  } else if (StringEqualNoCase(line.Text(1), "in")) {
    console.SetIncomingCommunicationCount(line.Int(2));
  } else if (StringEqualNoCase(line.Text(1), "out")) {
    console.SetOutgoingCommunicationCount(line.Int(2));
  }
}

void Send(cModuleConsole&, Camera& camera, cCommandLine& line) {
  std::vector<uint8_t> bytes;
  // Word 0 is the command, so the data starts at 1. Each word is read as hexadecimal and cut to
  // its low byte: "send 1f 12b" sends the bytes 1f and 2b.
  for (int i = 1; i < line.Count(); ++i) bytes.push_back(static_cast<uint8_t>(line.Hex(i)));
  // A bare "send" leaves the vector empty, and then nothing is sent.
  if (!bytes.empty()) camera.SendData(bytes.data(), static_cast<int>(bytes.size()));
}

void SpiWrite(cModuleConsole& console, Camera& camera, cCommandLine& line) {
  if (!HasWords(console, line, 3, "spiwr <register address> <value>")) return;
  const uint32_t address = line.Hex(1);
  const uint32_t value = line.Hex(2);
  console.Print("Writing value 0x%x to SPI address 0x%x\r\n", value, address);
  camera.WriteDeviceRegister(static_cast<int>(address), static_cast<int>(value));
}

void RegisterWrite(cModuleConsole& console, Camera& camera, cCommandLine& line) {
  if (!HasWords(console, line, 3, "regwr <register address> <value>")) return;
  const uint32_t reg = line.Hex(1);
  const uint32_t value = line.Hex(2);
  console.Print("Writing value 0x%x to registry address 0x%x\r\n", value, reg);
  // Both words are hexadecimal: "regwr 1e aff" writes 2815 to register 30.
  camera.WriteRegister(static_cast<int>(reg), 16, static_cast<int>(value), "----");
}

void RegisterRead(cModuleConsole& console, Camera& camera, cCommandLine& line) {
  if (!HasWords(console, line, 2, "regre <register address>")) return;
  const uint32_t reg = line.Hex(1);
  console.Print("Reading registry address 0x%x\r\n", reg);
  const int value = camera.ReadRegister(static_cast<int>(reg));
  // A negative result marks a failed read, which is why the value is kept in a signed int until
  // this test is done.
  if (value < 0) {
    console.Print("Error reading registry address\r\n");
    return;
  }
  // For cameras of group kind 2 the command ends here: the read has been made, but its value is
  // not printed.
  if (camera.IsGroupKind2()) return;
  // Sixteen digits and the terminating zero, which the initializer already puts in place.
  char bits[17] = {};
  // The highest bit comes first. For the value 5, bits[13] takes bit 2 and bits[15] takes bit 0,
  // which gives 0000000000000101. Bits above 15 would show in the hexadecimal output but not here.
  for (int i = 0; i < 16; ++i) bits[i] = (value >> (15 - i)) & 1 ? '1' : '0';
  console.Print("Registry Address: 0x%x = 0x%x (Decimal: %d) (Binary: %s)\r\n", reg, value, value,
                bits);
}

void FpgaInit(cModuleConsole& console, Camera& camera, cCommandLine&) {
  console.Print("Resending FPGA initialization\r\n");
  // The image goes out first, then the two one-byte packets, then the two register writes. The
  // device receives the steps in this order, so a new step has to be placed with care.
  camera.UploadEmbeddedImage();
  const uint8_t start[] = {29};
  const uint8_t finish[] = {32};
  camera.SendData(start, 1);
  camera.SendData(finish, 1);
  camera.WriteRegister(20, 16, 0, "----");
  camera.WriteRegister(16, 16, 1, "----");
}

void I2cInit(cModuleConsole& console, Camera& camera, cCommandLine&) {
  console.Print("Resending I2C configuration script\r\n");
  // Register 20 is set to 1 before the one-byte packet and put back to 0 after it, so the packet
  // is sent between the two writes. Keep the three calls together and in order.
  camera.WriteRegister(20, 15, 1, "----");
  const uint8_t run[] = {32};
  camera.SendData(run, 1);
  camera.WriteRegister(20, 15, 0, "----");
}

void AbortDataPipe(cModuleConsole& console, Camera& camera, cCommandLine&) {
  console.Print("Aborting camera's USB data pipe (read thread will terminate)\r\n");
  // Despite its name, StopInput does not close the input: it calls AbortDataPipe on the bound
  // input, and does nothing when no input is bound.
  camera.StopInput();
}

void ResetDataPipe(cModuleConsole& console, Camera& camera, cCommandLine&) {
  console.Print("Resetting camera's USB data pipe (restarting read thread)\r\n");
  camera.ResetInputDataPipe();
}

void DisableReads(cModuleConsole& console, Camera&, cCommandLine&) {
  // Prints a message and changes nothing on the camera. The command stays in the table, so it is
  // still listed by help and accepted; EnableReads works the same way.
  console.Print("[DISABLED COMMAND] Disabling pending camera data pipe reads\r\n");
}

void EnableReads(cModuleConsole& console, Camera&, cCommandLine&) {
  console.Print("[DISABLED COMMAND] Enabling pending camera data pipe reads\r\n");
}

void SaveFile(cModuleConsole& console, Camera& camera, cCommandLine& line) {
  if (!HasWords(console, line, 3, "savefile <filename> <size>")) return;
  const char* name = line.Text(1);
  const int size = line.Int(2);
  // The check must come before the block is filled, since the array holds exactly kMaxStoredBlock
  // bytes. Both ends are allowed: 4096 fills the array, and 0 writes an empty block.
  if (size < 0 || size > cModuleConsole::kMaxStoredBlock) {
    console.Print("Invalid size %d: the size must be 0 to %d.\r\n", size,
                  cModuleConsole::kMaxStoredBlock);
    return;
  }
  console.Print("Writing file \"%s\" of size %d to device.\r\n", name, size);
  uint8_t block[cModuleConsole::kMaxStoredBlock];
  // A repeating ramp makes the content predictable when it is read back: byte 255 is 255, byte 256
  // is 0 again and byte 300 is 44. Bytes from size on stay unset and are not covered by the count
  // passed on.
  for (int i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i % 256);
  camera.WriteStoredDataFromBuffer(name, block, size);
}

// The device's answer, kept inside the buffer whatever count it reports.
int ReadStored(Camera& camera, const char* name, uint8_t* buffer) {
  // The buffer must hold kMaxStoredBlock bytes, because that is the limit given to the camera. A
  // count of -1 becomes 0 and one of 5000 becomes 4096, so callers can pass the result straight to
  // HexDump and Checksum.
  const int read = camera.ReadStoredDataToBuffer(name, buffer, cModuleConsole::kMaxStoredBlock);
  return std::clamp(read, 0, cModuleConsole::kMaxStoredBlock);
}

int Checksum(const uint8_t* data, int count) {
  // The result is an int so that LoadFile can keep -1 as the mark for "no earlier checksum".
  return Crc8(reinterpret_cast<const char*>(data), count);
}

void LoadFile(cModuleConsole& console, Camera& camera, cCommandLine& line) {
  // Two words read the named file once and dump it; the command word alone starts the repeated
  // read further down. Anything longer is refused.
  if (line.Count() > 2) {
    console.Print("Invalid command. Format: loadfile <filename>\r\n");
    return;
  }
  std::vector<uint8_t> buffer(cModuleConsole::kMaxStoredBlock);
  if (line.Count() == 2) {
    const char* name = line.Text(1);
    console.Print("Reading file \"%s\"\r\n", name);
    const int read = ReadStored(camera, name, buffer.data());
    console.Print("Loaded data block:");
    console.HexDump(buffer.data(), read);
    console.Print("Read %d bytes from file \"%s\" (CRC8: %d)\r\n", read, name,
                  Checksum(buffer.data(), read));
    return;
  }
  // Reads until two reads differ; also ends when the console stops or its client left,
  // since the console thread reads no input meanwhile.
  console.SetOutgoingCommunicationCount(0);
  console.Print("Reading file endlessly...\r\n");
  int previous = -1;
  // Both conditions are tested once per pass, so a stop takes effect only after the read in
  // progress has returned. In offline service ConnectionLost is true from the start, and the loop
  // body never runs.
  for (int n = 1; !console.StopRequested() && !console.ConnectionLost(); ++n) {
    const int read = ReadStored(camera, "", buffer.data());
    const int crc = Checksum(buffer.data(), read);
    console.Print("#%5d: Read %d bytes (CRC8: %d)\r\n", n, read, crc);
    // The first pass has nothing to compare with, as previous is still -1. With checksums 17, 17
    // and 40 the loop ends on the third read. The checksums are compared, not the blocks
    // themselves.
    if (previous >= 0 && crc != previous) {
      console.Print("CRC Mismatch detected\r\n");
      break;
    }
    previous = crc;
  }
  // Each way out of the loop passes here. The outgoing display goes to -1, whatever count it had
  // before the command.
  console.SetOutgoingCommunicationCount(-1);
}

void Option(cModuleConsole& console, Camera& camera, cCommandLine& line) {
  if (!HasWords(console, line, 3, "option <cameraoption> <optionvalue>")) return;
  const char* name = line.Text(1);
  const float value = line.Float(2);
  // The camera's answer only selects the message. The number printed is the one parsed from the
  // line, not a value read back from the camera.
  if (camera.SetOption(name, value)) {
    console.Print("Set %s = %f\r\n", name, value);
  } else {
    console.Print("Failed to set %s = %f\r\n", name, value);
  }
}

void MaskBurst(cModuleConsole& console, Camera& camera, cCommandLine& line) {
  if (!HasWords(console, line, 2, "maskburst <register address>")) return;
  const uint32_t address = line.Hex(1);
  console.Print("Writing 50 values to 0x%x\r\n", address);
  constexpr int kValues = 50;
  // Three header bytes and 50 values of two bytes each, 103 bytes in all. The third header byte
  // counts values, not bytes.
  uint8_t packet[3 + 2 * kValues];
  packet[0] = 41;
  // Only the low byte of the address fits: 0x120 is sent as 0x20.
  packet[1] = static_cast<uint8_t>(address);
  packet[2] = kValues;
  // Being static, the generator goes on where the last burst ended, so successive bursts differ.
  // It has the default seed, so each run of the process produces the same sequence.
  static std::minstd_rand random;
  for (int i = 3; i < static_cast<int>(sizeof(packet)); ++i) {
    // The remainder lies between 0 and 254; the byte 255 does not occur.
    packet[i] = static_cast<uint8_t>(random() % 255);
  }
  camera.SendData(packet, sizeof(packet));
}

void RegisterMap(cModuleConsole& console, Camera& camera, cCommandLine&) {
  console.Print("Register Map   Address   Description\r\n");
  console.Print("---------------------------------------\r\n");
  for (int reg = 0; reg < 256; ++reg) {
    const char* name = camera.RegisterName(reg);
    // RegisterName returns an empty string for a register without a name, so the empty test is
    // what keeps such rows out of the map.
    if (!name || !*name) continue;
    char address[8];
    std::snprintf(address, sizeof(address), "0x%02x", reg);
    console.Print("               %s      %s\r\n", address, name);
  }
  console.Print("---------------------------------------\r\n");
}

// Loads the cores for the hammer time, fewer threads than cores, each ending early when
// the console stops; the command waits for them by joining, not by spinning.
void HammerCpu(cModuleConsole& console, Camera&, cCommandLine&) {
  console.Print("Loading CPU cores heavily\r\n");
  // hardware_concurrency may return 0 when the number is not known; at least one thread is started
  // then. With 4 cores the count below is 4, with 16 it is limited to 10.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int count = std::min<int>(cModuleConsole::kHammerThreads, static_cast<int>(cores));
  // Read once before the threads start, so they all run for the same time even if the setting
  // changes meanwhile.
  const double seconds = cModuleConsole::HammerSeconds();
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    // The console is captured by reference, which is valid because the threads are joined before
    // this function returns.
    threads.emplace_back([&console, seconds] {
      cTimer timer;
      // The result is not used anywhere; volatile keeps the compiler from removing the calculation
      // and with it the load.
      volatile double x = 0.0;
      while (timer.Elapsed() < seconds && !console.StopRequested()) {
        // A thousand steps between checks keep the thread calculating and not reading the clock.
        // The value stays small, settling near 0.01, so it cannot overflow however long the loop
        // runs.
        for (int step = 0; step < 1000; ++step) x = (x + 1.0) * (x + 1.0) / 104.0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  console.Print("complete\r\n");
}

}  // namespace

// Commands already in the vector stay in front of the new ones. ExecuteLine runs the first name
// that matches, so a duplicate further back would not be reached.
void AddConsoleCommands(std::vector<std::unique_ptr<cCommandLineCommand>>& commands) {
  struct Entry {
    const char* name;
    const char* help;
    Handler handler;
  };
  // To add a command, add a row: its name, its complete help line with the line end, and its
  // handler. The table is static and its texts are literals, so the pointers held by the commands
  // stay valid.
  static const Entry kTable[] = {
      {"info", "info           Show device info\r\n", Info},
      {"showdata", "showdata [n]   Show incoming [n] data packets.\r\n", ShowData},
      {"showcomm", "showcomm in/out [n] Show incoming/outgoing [n] comm packets.\r\n", ShowComm},
      {"send", "send <values>  Send data to device. Example: send 1f 2b 1e\r\n", Send},
      {"spiwr", "spiwr          Write to SPI Register. Example: spiwr 1e aff\r\n", SpiWrite},
      {"regwr", "regwr          Write to a register. Example: regwr 1e aff\r\n", RegisterWrite},
      {"regre", "regre          Read from a register. Example: regre 01\r\n", RegisterRead},
      {"fpgainit", "fpgainit       Re-initialize device FPGA\r\n", FpgaInit},
      {"i2cinit", "i2cinit        Resend I2C configuration script\r\n", I2cInit},
      {"abortdatapipe", "abortdatapipe  Abort camera's USB data pipe\r\n", AbortDataPipe},
      {"resetdatapipe", "resetdatapipe  Reset camera's USB data pipe\r\n", ResetDataPipe},
      {"ddr", "ddr            Disable pending data pipe reads\r\n", DisableReads},
      {"edr", "edr            Enable pending data pipe reads\r\n", EnableReads},
      {"savefile",
       "savefile       Write to the device storage. Example: savefile <filename> <size>\r\n",
       SaveFile},
      {"loadfile", "loadfile       Read to the device storage. Example: loadfile <filename>\r\n",
       LoadFile},
      {"option", "option         Send camera option: option <optioname> <optionvalue>\r\n",
       Option},
      {"maskburst", "maskburst      Write a burst of mask data Format: maskburst <address>.\r\n",
       MaskBurst},
      {"regmap", "regmap         Show real-time camera register map\r\n", RegisterMap},
      {"hammercpu", "hammercpu      Load CPU cores heavily momentarily\r\n", HammerCpu},
  };
  for (const Entry& entry : kTable) {
    commands.push_back(std::make_unique<cTableCommand>(entry.name, entry.help, entry.handler));
  }
}

}  // namespace Visorium
