// Inside the emulated PC: what the controllers, the UART models and the bus share.
// Not for the program; only src/platform's machine files include this.
#pragma once
#include <cstdint>
#include <mutex>

namespace tamlex::platform::pc {

// Guards every device register and line of the machine.
std::mutex& MachineMutex();
// Counts a machine event (an interrupt handled, a line-side change) and wakes
// PcWaitForInterrupt.
void MachineSignalEvent();
// Takes a request that passes now on the calling thread when the processor is
// free at once (machine lock not held); otherwise leaves it to the interrupt
// thread.
void MachineDeliver();
// Starts the interrupt thread when it is not running (machine lock not held).
void MachineStartInterruptThread();

// The 8259 pair. Called with the machine lock held.
bool PicClaims(uint16_t port);
uint8_t PicIn(uint16_t port);
void PicOut(uint16_t port, uint8_t value);
// Sets the level of IRQ line n (0 to 15); a rising edge raises a request.
void PicSetLine(int irq, bool level);

// The UART models. Claims/In/Out are called with the machine lock held;
// AfterOut runs right after an Out with the lock released (it opens channels,
// which may wait for a caller).
bool UartModelClaims(uint16_t port);
uint8_t UartModelIn(uint16_t port);
void UartModelOut(uint16_t port, uint8_t value);
void UartModelAfterOut();
// Runs before a read with the lock released: a status read looks at the line.
void UartModelBeforeIn(uint16_t port);
// Stops the line threads and closes their channels (machine lock not held).
void UartModelReset();

// Interrupt delivery, for the interrupt thread (machine lock held).
bool PicHasRequest();
bool PicRequestPassing();  // without the lock: a hint that may be one change old
int PicAcknowledge();
void PicRejectStray(int irq);
void PicReset();

}  // namespace tamlex::platform::pc
