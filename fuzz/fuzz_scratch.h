// A scratch directory for the fuzz targets that read their input from files: one
// per process (in memory when /dev/shm exists), removed when the process ends.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzscratch {

// The process's scratch directory, made on first use.
inline const std::string& Dir() {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    const fs::path root = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path d = root / ("tamlex_fuzz_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    static const std::string removeAtExit = d.string();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removeAtExit, ec);
    });
    return d.string();
  }();
  return dir;
}

// The path of name in the scratch directory.
inline std::string Path(const std::string& name) { return Dir() + "/" + name; }

// Writes bytes as the file name in the scratch directory and returns its path.
inline std::string Write(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = Path(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// The bytes of the file name in the scratch directory.
inline std::string Read(const std::string& name) {
  std::ifstream in(Path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fuzzscratch
