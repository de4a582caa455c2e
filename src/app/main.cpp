// Entry point of the tamlex door.
#include <cstdio>
#include <cstring>

#include "app/app.h"

using namespace tamlex::app;

namespace {

const char* const kHelp =
    "Tamlex 1.0 - BBS user file editor (door)\n"
    "\n"
    "Usage: tamlex [switches]\n"
    "\n"
    "Switches (case-blind; the last of a kind counts):\n"
    "  /Zdir     program directory: Tamlex.CFG and PostCode.DAT are looked for there\n"
    "  /L        local logon: asks for a name at the local keyboard, no caller's line\n"
    "  /F, /H    maintenance start as SYSTEM MAINTENANCE, no caller's line\n"
    "  /Pdir     directory of DOOR.SYS (default: the current directory)\n"
    "  /Bspeed   lock the line speed in bit/s instead of DOOR.SYS's\n"
    "  /Mxx      suffix for the control file name (Tamlex2.Cfg with /M2)\n"
    "  /R        RIP graphics in a local session\n"
    "  /V        local screen off\n"
    "  /W        keep DOS 5 network time slicing\n"
    "  --help    this text\n"
    "\n"
    "Without /L, /F or /H the caller is read from DOOR.SYS; its line 1 (COMn:) names\n"
    "the caller's line.\n"
    "\n"
    "Environment:\n"
    "  RA                directory of the host BBS's Config.RA\n"
    "  TAMLEX_COM1..9    the channel behind COM port n: a tty device path, stdio,\n"
    "                    fd:N, tcp:HOST:PORT or listen:HOST:PORT; options ,telnet and\n"
    "                    ,utf8 may follow\n"
    "  TAMLEX_DRIVE_C    host directory that DOS paths on drive C: map to (any letter)\n"
    "  TAMLEX_LOCAL_TTY  terminal device for the sysop's local screen\n"
    "  TAMLEX_STALL_SECONDS\n"
    "                    seconds (1 to 86400, default 60) the caller's line may take\n"
    "                    nothing while the door has output for it; then the carrier\n"
    "                    counts as lost\n"
    "\n"
    "Keys of the sysop during a caller's session:\n"
    "  Alt-H             hang up: the session ends as for a lost carrier\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  return TamlexMain(argc, argv);
}
