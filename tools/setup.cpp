// tamlex-setup: creates, shows and changes a "Tamlex.CFG", so that a sysop can
// configure the door without a separate setup program. Bad values are refused
// with a message and leave the existing file untouched. It also fills a new
// door directory with the shared Screen.dat and PostCode.DAT, and writes a
// minimal Config.RA for a BBS that has none.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/visible.h"
#include "formats/config.h"
#include "formats/config_ra.h"

using namespace tamlex::base;
using namespace tamlex::formats;

namespace {

const char* const kUsage =
    "Usage: tamlex-setup FILE                       show the configuration\n"
    "       tamlex-setup FILE --create [KEY=VALUE...]  write a new one (defaults + values) and\n"
    "                                               copy Screen.dat and PostCode.DAT next to it\n"
    "       tamlex-setup FILE KEY=VALUE...            change settings of an existing one\n"
    "       tamlex-setup FILE --show                show it as KEY=VALUE lines, which --from reads\n"
    "       tamlex-setup FILE [--create] --from SETTINGS [KEY=VALUE...]\n"
    "                                               take the KEY=VALUE lines of the text file\n"
    "                                               SETTINGS (blank lines and lines starting\n"
    "                                               with # are skipped) as if given here\n"
    "       tamlex-setup --config-ra DIR [--min-password N]\n"
    "                                               write a minimal Config.RA into DIR, for a BBS\n"
    "                                               that has none (the door reads it through RA)\n"
    "       tamlex-setup --help, -h                 this text\n"
    "       tamlex-setup --version                  the name and version\n"
    "\n"
    "FILE is the door's Tamlex.CFG (1111 bytes).\n"
    "\n"
    "--create starts from LogFile=TAMLEX.LOG LogEnabled=yes ListSecurityCeiling=65535, the\n"
    "rest empty, no or 0. It copies Screen.dat and PostCode.DAT into FILE's directory where\n"
    "they are missing, from the directory TAMLEX_SHARE_DIR names when it is set, otherwise\n"
    "from ../share/tamlex beside this program (where it is installed) or from data/ beside it\n"
    "(in the build tree); without them it writes nothing. It never replaces an existing FILE.\n"
    "\n"
    "--config-ra writes DIR/Config.RA with the least length of a new password N (0 to 15,\n"
    "default 4) and every other byte zero; it never replaces an existing Config.RA.\n"
    "\n"
    "A text holding a control character (bytes 0-31, 127) is refused. A name for the edit\n"
    "lists is stored as the drop file's name rule gives the caller's name: the spaces after\n"
    "the first one are dropped (MARY ANN SMITH is stored as MARY ANNSMITH), and it says so.\n"
    "\n"
    "Keys (case-blind; yes/no also take y/n, 1/0, true/false and on/off):\n"
    "  LogFile              path of the activity log (at most 50 characters)\n"
    "  UserFileDir          directory of the BBS's USERS.BBS, a DOS or Linux path (at most 50\n"
    "                       characters); a directory separator is added when it has none;\n"
    "                       empty: the current directory\n"
    "  SysopName            the sysop's name, split at the first blank into first and last name\n"
    "  ShowPasswordRemote   yes: a new password is shown on the caller's terminal\n"
    "  ShowPasswordLocal    yes: a new password is shown on the local screen\n"
    "  UseFossilDriver      yes: the caller's line goes through the FOSSIL driver (COM1..COM9);\n"
    "                       no: through the built-in UART driver (COM1..COM4)\n"
    "  FossilPreset         yes: as UseFossilDriver, and the FOSSIL driver is used as the BBS\n"
    "                       left it (neither initialised nor released)\n"
    "  LogEnabled           yes: the activity log is written\n"
    "  AccessBySecurity     yes: edit rights follow the caller's security level\n"
    "                       (FullEditSecurity, ConfirmEditSecurity); no: the two name lists\n"
    "  KeepPlainPassword    yes: the form shows the user's plain-text password and the password\n"
    "                       dialog starts from it; no: the form hides it\n"
    "  FullEditName1..10    callers who edit freely (at most 40 characters each)\n"
    "  ConfirmEditName1..10 callers who edit but confirm every change; a name in both lists\n"
    "                       confirms\n"
    "  FullEditSecurity     the security level (exactly this one) that edits freely; 0: none\n"
    "  ConfirmEditSecurity  the security level (exactly this one) that edits with\n"
    "                       confirmation; 0: none\n"
    "  ListSecurityCeiling  highest security level the full user list (L) shows, 0..65535\n";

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

// A non-empty directory ends with a separator, since the door appends
// "USERS.BBS" to it directly: a backslash for a DOS path (one holding a
// backslash or a drive letter), a slash otherwise.
std::string WithSeparator(const std::string& dir) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir;
  const bool dos = dir.find('\\') != std::string::npos || (dir.size() >= 2 && dir[1] == ':');
  return dir + (dos ? '\\' : '/');
}

// A text as a message quotes it: in double quotes, its control bytes shown
// as visible pairs.
std::string Quoted(const std::string& text) { return "\"" + TerminalSafeText(text) + "\""; }

// False with a message when a text for the file holds a control byte: the door
// writes its texts to the sysop's terminal, the log and the caller's.
bool TextWithoutControls(const std::string& name, const std::string& value, std::string& error) {
  if (!HasControlBytes(value)) return true;
  error = name + ": " + Quoted(value) + " holds control characters (shown as ^ pairs); give the text without them";
  return false;
}

// An edit-list name as the door will compare it: the door builds the caller's
// name from the drop file as the text before the first space, one space, and
// the rest with its spaces dropped (each part at most 31 characters), so only
// a name of that form can ever match.
std::string AsDropFileName(const std::string& name) {
  constexpr size_t kPartWidth = 31;
  const size_t blank = name.find(' ');
  if (blank == std::string::npos) return name.substr(0, kPartWidth);
  std::string last;
  for (char c : name.substr(blank + 1))
    if (c != ' ') last += c;
  std::string out = name.substr(0, std::min(blank, kPartWidth)) + " " + last.substr(0, kPartWidth);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Sets one KEY=VALUE; false with a message when the key or the value is bad;
// a note says what was stored when it is not the value as given.
bool Apply(ProgramConfig& cfg, const std::string& arg, std::string& error, std::string& note) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "expected KEY=VALUE, got " + Quoted(arg);
    return false;
  }
  std::string key = Lower(arg.substr(0, eq));
  std::string value = arg.substr(eq + 1);
  for (const ConfigFlagField& k : kConfigFlags)
    if (key == Lower(k.name)) {
      if (!ParseFlag(value, cfg.*k.member)) {
        error = std::string(k.name) + ": " + Quoted(value) + " is not yes or no";
        return false;
      }
      return true;
    }
  for (const ConfigTextField& k : kConfigTexts)
    if (key == Lower(k.name)) {
      if (!TextWithoutControls(k.name, value, error)) return false;
      if (k.member == &ProgramConfig::UserFileDir) value = WithSeparator(value);
      if (value.size() > kConfigTextWidth) {
        error = std::string(k.name) + ": at most " + std::to_string(kConfigTextWidth) + " characters (got " +
                std::to_string(value.size()) +
                (k.member == &ProgramConfig::UserFileDir ? " with the directory separator)" : ")");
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
        error = std::string(k.name) + ": " + Quoted(value) + " is not a level from 0 to 65535";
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
        error = Quoted(arg.substr(0, eq)) + ": the entry number must be 1 to " + std::to_string(kConfigNameCount);
        return false;
      }
      if (!TextWithoutControls(arg.substr(0, eq), value, error)) return false;
      if (value.size() > kConfigNameWidth) {
        error = arg.substr(0, eq) + ": at most " + std::to_string(kConfigNameWidth) + " characters (got " +
                std::to_string(value.size()) + ")";
        return false;
      }
      const std::string stored = AsDropFileName(value);
      if (stored != value)
        note = arg.substr(0, eq) + ": " + Quoted(value) + " is stored as " + Quoted(stored) +
               ", the way the drop file's name rule gives a caller's name (the spaces after the first one "
               "dropped), so that it can match";
      (cfg.*l.member)[n - 1] = stored;
      return true;
    }
  }
  error = "unknown key " + Quoted(arg.substr(0, eq));
  return false;
}

// Every field as "Name value", names padded to 20 columns; a text written by
// something else may hold control bytes, shown as visible pairs.
void Show(const ProgramConfig& cfg) {
  for (const ConfigTextField& k : kConfigTexts)
    std::printf("%-20s %s\n", k.name, TerminalSafeText(cfg.*k.member).c_str());
  for (const ConfigFlagField& k : kConfigFlags) std::printf("%-20s %s\n", k.name, cfg.*k.member ? "yes" : "no");
  for (const ConfigNameList& l : kConfigNameLists) {
    const int pad = 20 - static_cast<int>(std::strlen(l.name));
    for (int i = 0; i < kConfigNameCount; ++i)
      std::printf("%s%-*d %s\n", l.name, pad, i + 1, TerminalSafeText((cfg.*l.member)[i]).c_str());
  }
  for (const ConfigWordField& k : kConfigWords) std::printf("%-20s %u\n", k.name, cfg.*k.member);
}

// Every field as a KEY=VALUE line that --from reads back, each text after the
// "=" to the end of the line as it is stored. A text another program wrote
// with control bytes in it is shown with them as visible pairs, under a comment
// saying that the line does not give the stored text.
void ShowSettings(const ProgramConfig& cfg) {
  auto text = [](const std::string& key, const std::string& value) {
    if (HasControlBytes(value))
      std::printf("# %s holds control characters, shown as ^ pairs: give it again without them\n", key.c_str());
    std::printf("%s=%s\n", key.c_str(), TerminalSafeText(value).c_str());
  };
  for (const ConfigTextField& k : kConfigTexts) text(k.name, cfg.*k.member);
  for (const ConfigFlagField& k : kConfigFlags) std::printf("%s=%s\n", k.name, cfg.*k.member ? "yes" : "no");
  for (const ConfigNameList& l : kConfigNameLists)
    for (int i = 0; i < kConfigNameCount; ++i) text(l.name + std::to_string(i + 1), (cfg.*l.member)[i]);
  for (const ConfigWordField& k : kConfigWords) std::printf("%s=%u\n", k.name, cfg.*k.member);
}

// A setting taken from a line of a settings file, with where it came from for
// the messages.
struct Setting {
  std::string text;
  std::string from;  // "FILE line N: ", or empty for the command line
};

// Reads the KEY=VALUE lines of a settings file (LF or CR LF ends, blank lines
// and # comments skipped) into out; false with a message when it cannot be read.
bool ReadSettings(const std::string& path, std::vector<Setting>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the settings file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    out.push_back({line.substr(first), path + " line " + std::to_string(n) + ": "});
  }
  return true;
}

bool ReadFile(const std::string& path, uint8_t* raw, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int why = errno;
    error = "cannot open " + path + ": " + std::strerror(why) +
            (why == ENOENT ? " (write a new one with: tamlex-setup " + path + " --create)" : "");
    return false;
  }
  in.read(reinterpret_cast<char*>(raw), kConfigSize);
  if (in.gcount() != kConfigSize || in.peek() != EOF) {
    error = path + " is not a Tamlex.CFG (it must be exactly " + std::to_string(kConfigSize) +
            " bytes); move it away and write a new one with: tamlex-setup " + path + " --create";
    return false;
  }
  return true;
}

// Writes a file through a temporary file and a rename, so a failure never
// leaves a half-written one.
bool WriteFile(const std::string& path, const uint8_t* raw, size_t size, std::string& error) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(raw), static_cast<std::streamsize>(size)) ||
        !out.flush()) {
      error = "cannot write " + tmp + ": " + std::strerror(errno) +
              " (the directory must exist and be writable, with room for the file)";
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno) + " (the directory must be writable)";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}


namespace fs = std::filesystem;

// The shared files a door directory needs besides its Tamlex.CFG.
const char* const kSharedFiles[] = {"Screen.dat", "PostCode.DAT"};

// True when dir holds name under any case of it (the door finds it so).
bool HasFile(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (Lower(it->path().filename().string()) == Lower(name)) return true;
  return false;
}

// Where the shared files are looked for: TAMLEX_SHARE_DIR alone when it is set,
// otherwise ../share/tamlex beside this program (the installed layout), then
// data/ beside it (the build tree, where the build writes them).
std::vector<fs::path> ShareDirCandidates(const char* argv0) {
  const char* env = std::getenv("TAMLEX_SHARE_DIR");
  if (env != nullptr && *env != '\0') return {fs::path(env)};
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  const fs::path dir = exe.parent_path();
  return {(dir / ".." / "share" / "tamlex").lexically_normal(), dir / "data"};
}

// Finds the directory to copy the missing shared files from; false with the
// places looked at when none holds them all.
bool FindShareDir(const std::vector<std::string>& missing, const char* argv0, fs::path& from,
                  std::string& error) {
  std::string looked;
  for (const fs::path& dir : ShareDirCandidates(argv0)) {
    bool all = true;
    for (const std::string& f : missing) all = all && fs::is_regular_file(dir / f);
    if (all) {
      from = dir;
      return true;
    }
    looked += (looked.empty() ? "" : ", ") + dir.string();
  }
  error = "no Screen.dat and PostCode.DAT to copy (looked in " + looked +
          "; set TAMLEX_SHARE_DIR to the directory that holds them)";
  return false;
}

// Copies one file into dir through a temporary file and a rename.
bool CopyInto(const fs::path& file, const fs::path& dir, std::string& error) {
  const fs::path target = dir / file.filename();
  const fs::path tmp = target.string() + ".tmp";
  std::error_code ec;
  fs::copy_file(file, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, target, ec);
  if (ec) {
    error = "cannot copy " + file.string() + " to " + target.string() + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// --config-ra DIR [--min-password N]: a Config.RA of offset + 1 bytes, zero but
// for the least password length, for a BBS without one. An existing Config.RA
// (of any case) is never replaced: it belongs to the BBS.
int WriteHostConfig(const std::vector<std::string>& args) {
  long length = 4;
  if (args.empty() || (args.size() != 1 && (args.size() != 3 || args[1] != "--min-password"))) {
    std::fputs("Usage: tamlex-setup --config-ra DIR [--min-password N]\n", stderr);
    return 2;
  }
  if (args.size() == 3) {
    char* end = nullptr;
    errno = 0;
    length = std::strtol(args[2].c_str(), &end, 10);
    if (args[2].empty() || *end != '\0' || errno != 0 || length < 0 || length > 15) {
      std::fprintf(stderr, "tamlex-setup: --min-password: \"%s\" is not a length from 0 to 15 (a password has "
                   "at most 15 characters)\n", args[2].c_str());
      return 1;
    }
  }
  const fs::path dir = args[0];
  if (!fs::is_directory(dir)) {
    std::fprintf(stderr, "tamlex-setup: %s is not a directory; give the directory the BBS's RA names\n",
                 dir.c_str());
    return 1;
  }
  if (HasFile(dir, "Config.RA")) {
    std::fprintf(stderr, "tamlex-setup: %s already holds a Config.RA; it is left as it is\n", dir.c_str());
    return 1;
  }
  std::vector<uint8_t> host(kHostMinPasswordOffset + 1, 0);
  host[kHostMinPasswordOffset] = static_cast<uint8_t>(length);
  const std::string path = (dir / "Config.RA").string();
  std::string error;
  if (!WriteFile(path, host.data(), host.size(), error)) {
    std::fprintf(stderr, "tamlex-setup: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  std::printf("Wrote %s: a new password needs at least %ld characters. Start the door with RA=%s\n",
              path.c_str(), length, fs::absolute(dir, ec).lexically_normal().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("tamlex-setup (Tamlex) %s\n", TAMLEX_VERSION);
    return 0;
  }
  // A switch before the file is a mistyped one, not a file name.
  if (argv[1][0] == '-' && std::strcmp(argv[1], "--config-ra") != 0) {
    std::fprintf(stderr, "tamlex-setup: unknown switch %s; tamlex-setup --help lists what it takes\n",
                 Quoted(argv[1]).c_str());
    return 2;
  }
  if (std::strcmp(argv[1], "--config-ra") == 0) return WriteHostConfig({argv + 2, argv + argc});
  std::string path = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  bool create = !args.empty() && args[0] == "--create";
  if (create) args.erase(args.begin());
  const bool showSettings = !create && args.size() == 1 && args[0] == "--show";
  if (showSettings) args.clear();
  // The settings in the order given, a settings file's lines in its place.
  std::vector<Setting> settings;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--from") {
      settings.push_back({args[i], ""});
      continue;
    }
    std::string error;
    if (i + 1 == args.size()) {
      std::fputs("tamlex-setup: --from needs the name of a settings file (KEY=VALUE lines)\n", stderr);
      return 2;
    }
    if (!ReadSettings(args[++i], settings, error)) {
      std::fprintf(stderr, "tamlex-setup: %s; %s left unchanged\n", error.c_str(), path.c_str());
      return 1;
    }
  }

  ProgramConfig cfg;
  std::string error;
  if (create) {
    // A sysop's settings are never replaced by the defaults behind their back.
    std::error_code exists;
    if (fs::exists(path, exists)) {
      std::fprintf(stderr,
                   "tamlex-setup: %s already exists; change it with KEY=VALUE, or remove it first to "
                   "start again from the defaults\n",
                   path.c_str());
      return 1;
    }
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
    if (showSettings) {
      ShowSettings(cfg);
      return 0;
    }
    if (settings.empty()) {
      Show(cfg);
      if (WithSeparator(cfg.UserFileDir) != cfg.UserFileDir)
        std::fprintf(stderr,
                     "tamlex-setup: UserFileDir does not end with a directory separator, so the door "
                     "looks for %sUSERS.BBS; give UserFileDir again to add it\n",
                     TerminalSafeText(cfg.UserFileDir).c_str());
      return 0;
    }
  }
  std::vector<std::string> notes;
  for (const Setting& a : settings) {
    std::string note;
    if (!Apply(cfg, a.text, error, note)) {
      std::fprintf(stderr,
                   "tamlex-setup: %s%s; %s left unchanged (tamlex-setup --help lists the keys and values)\n",
                   a.from.c_str(), error.c_str(), path.c_str());
      return 1;
    }
    if (!note.empty()) notes.push_back(a.from + note);
  }
  // A directory written by an earlier version without its separator gets it now.
  if (WithSeparator(cfg.UserFileDir).size() <= kConfigTextWidth) cfg.UserFileDir = WithSeparator(cfg.UserFileDir);

  // A new door directory receives the shared files it lacks; without a place
  // to copy them from, nothing is written.
  const fs::path doorDir = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : fs::path(".");
  std::vector<std::string> missing;
  fs::path from;
  if (create) {
    for (const char* f : kSharedFiles)
      if (!HasFile(doorDir, f)) missing.push_back(f);
    if (!missing.empty() && !FindShareDir(missing, argv[0], from, error)) {
      std::fprintf(stderr, "tamlex-setup: %s; %s not written\n", error.c_str(), path.c_str());
      return 1;
    }
  }
  uint8_t out[kConfigSize];
  ConfigEncode(cfg, out);
  if (!WriteFile(path, out, kConfigSize, error)) {
    std::fprintf(stderr, "tamlex-setup: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& f : missing)
    if (!CopyInto(from / f, doorDir, error)) {
      std::fprintf(stderr, "tamlex-setup: %s (%s was written)\n", error.c_str(), path.c_str());
      return 1;
    }
  Show(cfg);
  for (const std::string& n : notes) std::fprintf(stderr, "tamlex-setup: %s\n", n.c_str());
  for (const std::string& f : missing) std::printf("Copied %s from %s\n", f.c_str(), from.c_str());
  return 0;
}
