// DoorSession: who the caller is and how the session is connected, filled once
// at start-up (local logon, maintenance identity or DOOR.SYS) and read by the
// console and the application.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tamlex::dropfile {

enum : uint8_t { kMaintenanceLogon = 0, kLocalLogon = 1, kDoorSys = 11 };
enum : uint8_t { kGraphicsPlain = 1, kGraphicsAnsi = 3, kGraphicsRip = 5 };
// The caller's character set, and how it was chosen: not at all (no caller on
// a line), by the terminal's answer to the start-up probe, for a terminal that
// did not answer, by TAMLEX_CHARSET, or by the line's own value.
enum : uint8_t { kCharsetCp437 = 0, kCharsetUtf8 = 1 };
enum : uint8_t { kCharsetNotChosen = 0, kCharsetAnswered, kCharsetNoAnswer, kCharsetBySetting, kCharsetByLine };

// Widths of the session's counted strings.
constexpr size_t kNameWidth = 31;
constexpr size_t kPathWidth = 255;
constexpr size_t kLineWidth = 255;

struct DoorSession {
  uint8_t dropFileKind = 0;
  std::string dropFilePath;      // "" or ending in a backslash, up to 255
  std::string callerFirstName;   // up to 31
  std::string callerLastName;    // up to 31
  uint16_t securityLevel = 0;
  bool localMode = false;
  uint8_t graphicsMode = 0;
  uint8_t comPort = 0;
  int32_t connectSpeed = 0;
  int32_t lockedSpeed = 0;
  std::string sysopFirstName;    // up to 31
  std::string sysopLastName;     // up to 31
  bool useFossil = false;
  bool fossilKeepActive = false;
  bool localScreenOff = false;
  std::string dropFileName;      // the drop file: named by /P, else the one found ("" until then)
  bool door32 = false;           // the drop file read is a DOOR32.SYS
  uint8_t charset = kCharsetCp437;
  uint8_t charsetChosenBy = kCharsetNotChosen;
  // The caller's minutes left for this call as the drop file gives them; 0 when
  // it gives none (a missing line, no number, or none left above 0).
  int32_t minutesLeft = 0;
};

const DoorSession& Session();  // read-only
// Start-up fills in the door's settings (switches, configuration, line) before
// the drop file is read, and may later change the graphics mode.
void SessionSet(const DoorSession& session);
void SessionSetGraphics(uint8_t mode);
void SessionSetCharset(uint8_t charset, uint8_t chosenBy);
void SessionReset();
// The caller's character set in a word ("UTF-8" or "CP437") once it is chosen,
// "" before and in a session with no caller on a line.
const char* CallerCharsetName();
// The choice for the sysop, as one line (the end of a run); "" when none was made.
std::string CallerCharsetReport();

// Fills the caller fields by dropFileKind; a drop-file start reads the drop
// file /P names, else DOOR.SYS, or DOOR32.SYS when only that one is in the
// directory. Does not return when a drop file cannot be read (DropFileError)
// or hands over no usable line.
void ReadDropFile();
void MaintenanceLogon();
void LocalLogon();
void ReadDoorSys();
// DOOR32.SYS: comm type, the descriptor of the caller's line (bound to COM1 for
// the run), speed, name, level and emulation.
void ReadDoor32Sys();
[[noreturn]] void DropFileError(const std::string& message);

// The value of /P: a drop file (an existing file, or a name ending in ".SYS")
// gives its directory ("" for the current one, else ending in a separator)
// and its name; anything else is a directory, ending in a backslash, and no
// name.
void DropFileLocation(const std::string& value, std::string& directory, std::string& name);
// True when a file of the name is in the drop-file directory.
bool DropFilePresent(const std::string& name);

// Shared text rules of the drop files.
// Full name to first and last name: first is everything before the first space,
// last everything after it with all spaces removed.
void SplitName(const std::string& text, std::string& first, std::string& last);
// A whole line as a number: leading spaces, optional sign, decimal digits or "$"
// and hex digits, nothing after; 0 otherwise or when it does not fit 32 bits.
int32_t DropNumber(const std::string& line);
// The text as a counted string of the given width holds it: cut to width.
std::string CutToWidth(const std::string& s, size_t width);

}  // namespace tamlex::dropfile
