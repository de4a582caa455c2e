// Entry point of the tamlex door.
#include <cstdio>
#include <cstring>

#include "app/app.h"

using namespace tamlex::app;

namespace {

// The adjacent literals join into one string with nothing between them, so each line needs its own
// \n and its own indentation to keep the columns. Some facts here are copies of values held
// elsewhere and must change with them: the 300 and 86400 of TAMLEX_IDLE_SECONDS are
// kDefaultIdleSeconds and kMostIdleSeconds in app.h, and the 1.0 in the title is plain text, not
// taken from TAMLEX_VERSION.
const char* const kHelp =
    "Tamlex 1.0 - BBS user file editor (door)\n"
    "\n"
    "Usage: tamlex [switches]\n"
    "\n"
    "Switches (case-blind; the last of a kind counts):\n"
    "  /Zdir     program directory: Tamlex.CFG and PostCode.DAT are looked for there\n"
    "  /L        local logon: asks for a name at the local keyboard, no caller's line\n"
    "  /F, /H    maintenance start as SYSTEM MAINTENANCE, no caller's line\n"
    "  /Ppath    the drop file, or the directory of DOOR.SYS or DOOR32.SYS (default:\n"
    "            the current directory)\n"
    "  /Bspeed   lock the line speed in bit/s instead of DOOR.SYS's\n"
    "  /Mxx      suffix for the control file name (Tamlex2.Cfg with /M2)\n"
    "  /R        RIP graphics in a local session\n"
    "  /V        local screen off\n"
    "  /W        keep DOS 5 network time slicing\n"
    "  --help    this text (also -h)\n"
    "  --version the name and version\n"
    "Any other parameter is ignored, with a line on standard error that names it.\n"
    "\n"
    "Without /L, /F or /H the caller is read from the drop file /P names, else from\n"
    "DOOR.SYS; its line 1 (COMn:) names the caller's line. When there is no\n"
    "DOOR.SYS (or /P names it), DOOR32.SYS is read: comm type 2 hands over a telnet\n"
    "socket, 1 a serial line, as the descriptor on its line 2,\n"
    "which serves as COM1 (a handle below 1 leaves COM1 to TAMLEX_COM1); 0 is a\n"
    "local session.\n"
    "\n"
    "Environment:\n"
    "  RA                directory of the host BBS's Config.RA\n"
    "  TAMLEX_COM1..9    the channel behind COM port n: a tty device path, stdio,\n"
    "                    fd:N, tcp:HOST:PORT or listen:HOST:PORT; options ,telnet and\n"
    "                    ,utf8 or ,cp437 (the caller's character set) may follow.\n"
    "                    While listen: waits for its caller, Escape or Q on the\n"
    "                    local keyboard gives up. The built-in UART\n"
    "                    driver serves COM1 to COM4; the FOSSIL driver (UseFossilDriver\n"
    "                    in Tamlex.CFG) COM1 to COM9\n"
    "  TAMLEX_CHARSET    utf8 or cp437: the caller's character set for a line that\n"
    "                    names none; unset, the door asks the caller's terminal at\n"
    "                    the start (no answer: cp437)\n"
    "  TAMLEX_DRIVE_C    host directory that DOS paths on drive C: map to (any\n"
    "                    letter)\n"
    "  TAMLEX_LOCAL_TTY  terminal device for the sysop's local screen while a caller\n"
    "                    is served\n"
    "  TAMLEX_IDLE_SECONDS\n"
    "                    seconds (0 to 86400, default 300; 0 is no limit) a caller's\n"
    "                    session may go without a key; a warning comes a minute\n"
    "                    before, then the session ends as for a lost carrier\n"
    "  TAMLEX_TIME_LIMIT off ignores the minutes left the drop file gives (DOOR.SYS\n"
    "                    line 19, DOOR32.SYS line 9); else the session ends when they\n"
    "                    are used up, warned at five minutes and at one\n"
    "  TAMLEX_STALL_SECONDS\n"
    "                    seconds (1 to 86400, default 60) the caller's line may take\n"
    "                    nothing while the door has output for it; then the carrier\n"
    "                    counts as lost\n"
    "\n"
    "Keys of the sysop during a caller's session:\n"
    "  Alt-H             hang up: the session ends as for a lost carrier, and a\n"
    "                    serial line's DTR drops or a socket (DOOR32.SYS, fd:N) is\n"
    "                    shut down; on stdio the door ends and the BBS decides\n"
    "\n"
    "Local sessions have no time limits. Row 25 of the sysop's terminal, when it\n"
    "has one, shows the caller, level, line, character set, time left and the\n"
    "inactivity count-down; the caller never sees it.\n"
    "\n"
    "The local screen is the terminal on standard output, or TAMLEX_LOCAL_TTY. It\n"
    "needs a terminal of at least 80x24 cells that can place the cursor; a terminal\n"
    "that cannot is left alone with one line on standard error saying why, and a\n"
    "caller's session goes on without a local screen (a local one ends, code 1).\n"
    "When the caller's line is stdio and TAMLEX_LOCAL_TTY is not set, the local\n"
    "screen is off, silently; a local session (/L, /F, COM0:) uses the terminal on\n"
    "stdio as the sysop's screen and keyboard, also when TAMLEX_LOCAL_TTY is set.\n"
    "When the door ends with a message (carrier lost, a line or drop file it cannot\n"
    "use, a run-time error), the message is left on the terminal's normal screen;\n"
    "a run with a caller ends by naming the caller's character set there.\n";

}  // namespace

// Answers the two information switches itself and leaves everything else to TamlexMain, so asking
// for help or the version needs no drop file, configuration or caller's line.
int main(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's name. The whole list is searched before the door
  // starts, so "tamlex /L --help" prints the help and opens no local session. The first match ends
  // the run: "--version --help" prints the version alone.
  for (int i = 1; i < argc; ++i) {
    // strcmp wants the exact text, letter case included, unlike the slash switches: "--HELP" does
    // not match here. "-h" is the help, while "/H" is the maintenance start and passes through.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      // fputs writes the text as it stands, so a percent sign added to the help needs no doubling,
      // as it would in a printf format. It adds no newline; the last literal brings its own.
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Tested in the same pass as the help, argument by argument, so the order on the command line
    // decides between them, not the order of these tests.
    if (std::strcmp(argv[i], "--version") == 0) {
      // TAMLEX_VERSION must expand to a C string, quotes included, because %s reads it as a
      // pointer; a bare 1.0 would be a double.
      std::printf("tamlex (Tamlex) %s\n", TAMLEX_VERSION);
      return 0;
    }
  }
  // The arguments go on whole and unchanged, with those the loop did not match still in place. The
  // result becomes the exit code of the process.
  return TamlexMain(argc, argv);
}
