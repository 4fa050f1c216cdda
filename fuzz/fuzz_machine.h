// For the fuzz targets that read files: the door's stores on the sim machine,
// in a directory of their own made once per process and made current, so a
// target writes the files of one input and runs the door's code on them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "door/core/door_run.h"
#include "door/store/door_file.h"
#include "door/terminal/serial_driver.h"
#include "door/terminal/terminal.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/sim/sim_machine.h"

namespace kw::fuzz {

// Enters a fresh temporary directory the first time; it is removed when
// the process ends normally.
inline void EnterScratchDirectory() {
  static const std::filesystem::path directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kw-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::current_path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    });
    return std::filesystem::path(pattern);
  }();
}

inline void WriteScratchFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

inline std::string ReadScratchFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void RemoveScratchFile(const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
}

// One run's machine and stores, the KW files bound by bare name.
struct DoorStores {
  DoorStores() { EnterScratchDirectory(); }

  platform::hosted::HostedDos hostFiles{nullptr};
  platform::sim::SimMachine machine{hostFiles};
  DoorRun run;
  SerialDriver serial{machine.pc};
  Terminal terminal{machine.console, machine.pc, machine.dos, serial, run};
  DoorFiles files{machine.dos, terminal};
};

}  // namespace kw::fuzz
