// The resident FOSSIL driver of the Linux machine: it answers software interrupt
// 14h for COM1 to COM9 (FOSSIL ports 0 to 8), each served by a byte channel.
// Functions 00h (line and speed), 01h (send, waiting), 02h (receive, waiting),
// 03h (status), 04h (initialise, answers 1954h), 05h (de-initialise), 06h (DTR:
// lowering it hangs the caller up), 08h (wait until sent), 09h and 0Ah (purge
// output, input) and 1Bh (information block).
#pragma once
#include <cstdint>

namespace tamlex::platform::line {
struct Channel;
}  // namespace tamlex::platform::line

namespace tamlex::platform::pc {

using line::Channel;


// The driver's identity text, as function 1Bh points to it.
extern const char* const kFossilIdentity;

// Installs the driver on vector 14h.
void FossilDriverInstall();
// The INT 14h entry point.
struct Registers;
void FossilDriverCall(Registers& r);
// Serves COM port n (1 to 9) with a given channel instead of the one TAMLEX_COMn
// names; the channel stays the caller's to close. nullptr goes back to TAMLEX_COMn.
void FossilDriverAttach(int com, Channel* channel);
// Every port de-initialised (channels the driver opened are closed), nothing attached.
void FossilDriverReset();

}  // namespace tamlex::platform::pc
