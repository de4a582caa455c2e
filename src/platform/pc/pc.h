// The emulated PC under the built-in serial driver: the hardware interrupt vector
// table, the processor's interrupt flag, the two 8259 interrupt controllers and the
// four 8250/16450 UARTs behind them, with a Linux channel on each UART's line side.
//
// Model of execution. The machine runs on the program's own thread, as the
// devices of an emulator run on its emulated clock: nothing happens behind the
// program's back. A request the controllers pass is taken between the
// program's steps, only while the interrupt flag is set and no handler runs:
// right after the port access that raised it, at enable() (as after STI), and
// while the program waits (PcWaitForInterrupt, and the idle wait its time
// slices sleep in, which stand for HLT). A handler runs with the flag clear
// until it returns. The UARTs' line side is served by the idle wait: each open
// line is a source whose descriptor the wait watches, and its bytes move only
// there and at the program's own accesses (see uart8250_line.cpp).
#pragma once
#include <cstdint>

namespace tamlex::platform::line {
struct Channel;
}  // namespace tamlex::platform::line

namespace tamlex::platform::pc {

using line::Channel;

// A hardware interrupt handler.
using InterruptVector = void (*)();

// Vectors 8 + n serve IRQ n of the master controller, 70h + n - 8 those of the
// slave. An empty vector (nullptr) stands for the BIOS default, which masks the
// IRQ and acknowledges it so that a stray request cannot repeat forever.
InterruptVector PcGetVector(uint8_t vector);
void PcSetVector(uint8_t vector, InterruptVector handler);

// Clears the processor's interrupt flag (CLI). A second call changes nothing.
void disable();
// Sets the interrupt flag again (STI) and takes the requests that waited for
// it. Inside a handler (which runs with the flag clear until it returns) it
// changes nothing.
void enable();
// True while interrupts are not held off (false inside a handler).
bool PcInterruptsEnabled();

// Number of machine events so far: hardware interrupts handled, and line-side
// changes of a UART (a byte received or sent, a modem line changed), which a
// program polling the UART's status with its interrupts off would see. Taken
// before a test of shared state, it lets PcWaitForInterrupt wait without
// missing an event that came between.
uint64_t PcInterruptCount();
// Waits (HLT) until a machine event after `since`, a hang-up request, or at
// most maxMs milliseconds (kIdleForever: no limit); true when an event or the
// hang-up ended the wait. The lines are served
// meanwhile, so this is where received bytes come in while a program polls.
bool PcWaitForInterrupt(uint64_t since, int maxMs);
// Tests replace the wait: the hook is called with maxMs instead of sleeping
// (the wait then reports no event).
using PcWaitHook = void (*)(int maxMs);
void PcSetWaitHook(PcWaitHook hook);

// Power-on state: lines closed, controllers with every line masked except the
// timer, keyboard and cascade, vectors empty, interrupt flag set, the machine's
// own bus, no wait hook.
void PcReset();

// The line of COM port n (1 to 4): the channel its UART uses once the program
// raises DTR and OUT2. nullptr (the default) opens the channel bound to the port
// (ChannelOpenForPort); an attached channel stays the caller's to close.
void PcSerialAttach(int com, Channel* channel);
// Whether the UART of COM port n has its line: a channel opened when DTR and OUT2
// came on. False when nothing is bound to the port or its channel failed to open.
bool PcSerialLineOpen(int com);
// The line side of every open UART catches up with the program: when a
// UART's receive buffer is empty, the next byte that has reached its line
// (read from the channel now if none is held) comes in and its interrupt is
// taken. A driver calls it when its ring is found empty, so that what the
// caller sent before the look is seen by it, as a real line would have
// delivered it while the program ran.
void PcSerialCatchUp();
// Bytes the line of COM port n lost since it opened because they came while
// it held as much as it can for the receive buffer (a line overrun).
uint64_t PcSerialLineOverrun(int com);
// Moves the UART of COM port n to another address and IRQ (0 to 15 but 2, the cascade).
void PcSerialConfigure(int com, uint16_t base, int irq);

}  // namespace tamlex::platform::pc
