// tamlex-setup: creates, shows and changes a "Tamlex.CFG", so that a sysop can
// configure the door without a separate setup program. Bad values are refused
// with a message and leave the existing file untouched.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"

using namespace tamlex::config;

namespace {

const char* const kUsage =
    "Usage: tamlex-setup FILE                      show the configuration\n"
    "       tamlex-setup FILE --create [KEY=VALUE...]  write a new one (defaults + values)\n"
    "       tamlex-setup FILE KEY=VALUE...           change fields of an existing one\n"
    "\n"
    "Keys (case-blind):\n"
    "  LogFile UserFileDir SysopName            text, at most 50 characters\n"
    "  ShowPasswordRemote ShowPasswordLocal UseFossilDriver FossilPreset\n"
    "  LogEnabled AccessBySecurity KeepPlainPassword    yes/no\n"
    "  FullEditName1..10 ConfirmEditName1..10   text, at most 40 characters\n"
    "  FullEditSecurity ConfirmEditSecurity ListSecurityCeiling   0..65535\n";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parses yes/no in their usual spellings.
bool ParseFlag(const std::string& v, bool& out) {
  std::string l = Lower(v);
  if (l == "yes" || l == "y" || l == "1" || l == "true" || l == "on") return out = true, true;
  if (l == "no" || l == "n" || l == "0" || l == "false" || l == "off") return out = false, true;
  return false;
}

// Sets one KEY=VALUE; false with a message when the key or the value is bad.
bool Apply(ProgramConfig& cfg, const std::string& arg, std::string& error) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "expected KEY=VALUE, got \"" + arg + "\"";
    return false;
  }
  std::string key = Lower(arg.substr(0, eq));
  std::string value = arg.substr(eq + 1);
  for (const ConfigFlagField& k : kConfigFlags)
    if (key == Lower(k.name)) {
      if (!ParseFlag(value, cfg.*k.member)) {
        error = std::string(k.name) + ": \"" + value + "\" is not yes or no";
        return false;
      }
      return true;
    }
  for (const ConfigTextField& k : kConfigTexts)
    if (key == Lower(k.name)) {
      if (value.size() > kConfigTextWidth) {
        error = std::string(k.name) + ": at most " + std::to_string(kConfigTextWidth) + " characters (got " +
                std::to_string(value.size()) + ")";
        return false;
      }
      cfg.*k.member = value;
      return true;
    }
  for (const ConfigWordField& k : kConfigWords)
    if (key == Lower(k.name)) {
      char* end = nullptr;
      errno = 0;
      long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || n < 0 || n > 65535) {
        error = std::string(k.name) + ": \"" + value + "\" is not a level from 0 to 65535";
        return false;
      }
      cfg.*k.member = static_cast<uint16_t>(n);
      return true;
    }
  for (const ConfigNameList& l : kConfigNameLists) {
    const std::string b = Lower(l.name);
    if (key.rfind(b, 0) == 0) {
      std::string num = key.substr(b.size());
      int n = num.empty() ? 0 : std::atoi(num.c_str());
      if (n < 1 || n > kConfigNameCount || std::to_string(n) != num) {
        error = "\"" + arg.substr(0, eq) + "\": the entry number must be 1 to " + std::to_string(kConfigNameCount);
        return false;
      }
      if (value.size() > kConfigNameWidth) {
        error = arg.substr(0, eq) + ": at most " + std::to_string(kConfigNameWidth) + " characters (got " +
                std::to_string(value.size()) + ")";
        return false;
      }
      (cfg.*l.member)[n - 1] = value;
      return true;
    }
  }
  error = "unknown key \"" + arg.substr(0, eq) + "\"";
  return false;
}

// Every field as "Name value", names padded to 20 columns.
void Show(const ProgramConfig& cfg) {
  for (const ConfigTextField& k : kConfigTexts) std::printf("%-20s %s\n", k.name, (cfg.*k.member).c_str());
  for (const ConfigFlagField& k : kConfigFlags) std::printf("%-20s %s\n", k.name, cfg.*k.member ? "yes" : "no");
  for (const ConfigNameList& l : kConfigNameLists) {
    const int pad = 20 - static_cast<int>(std::strlen(l.name));
    for (int i = 0; i < kConfigNameCount; ++i) std::printf("%s%-*d %s\n", l.name, pad, i + 1, (cfg.*l.member)[i].c_str());
  }
  for (const ConfigWordField& k : kConfigWords) std::printf("%-20s %u\n", k.name, cfg.*k.member);
}

bool ReadFile(const std::string& path, uint8_t* raw, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  in.read(reinterpret_cast<char*>(raw), kConfigSize);
  if (in.gcount() != kConfigSize || in.peek() != EOF) {
    error = path + " is not a Tamlex.CFG (it must be exactly " + std::to_string(kConfigSize) + " bytes)";
    return false;
  }
  return true;
}

// Writes the record through a temporary file and a rename, so a failure never
// leaves a half-written configuration.
bool WriteFile(const std::string& path, const uint8_t* raw, std::string& error) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(raw), kConfigSize) || !out.flush()) {
      error = "cannot write " + tmp + ": " + std::strerror(errno);
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string path = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  bool create = !args.empty() && args[0] == "--create";
  if (create) args.erase(args.begin());

  ProgramConfig cfg;
  std::string error;
  if (create) {
    cfg.LogFile = "TAMLEX.LOG";
    cfg.LogEnabled = true;
    cfg.ListSecurityCeiling = 65535;
  } else {
    uint8_t raw[kConfigSize];
    if (!ReadFile(path, raw, error)) {
      std::fprintf(stderr, "tamlex-setup: %s\n", error.c_str());
      return 1;
    }
    ConfigDecode(raw, cfg);
    if (args.empty()) {
      Show(cfg);
      return 0;
    }
  }
  for (const std::string& a : args)
    if (!Apply(cfg, a, error)) {
      std::fprintf(stderr, "tamlex-setup: %s; %s left unchanged\n", error.c_str(), path.c_str());
      return 1;
    }
  uint8_t out[kConfigSize];
  ConfigEncode(cfg, out);
  if (!WriteFile(path, out, error)) {
    std::fprintf(stderr, "tamlex-setup: %s\n", error.c_str());
    return 1;
  }
  Show(cfg);
  return 0;
}
