// A buffered line source: the one way a driver's port is fed from a channel.
// Both the resident FOSSIL driver and the emulated UARTs' line side hold what
// the line received until the program takes it and what the program sent
// until the line takes it; the source keeps both buffers, is the channel's
// source of the idle wait (its descriptor watched for input while there is
// room, for room while output waits), pushes output in batches and keeps the
// line's stall deadline. What arrives while the buffer is full is lost, as on a
// real line that overruns. The owner hears when the source has looked at the
// line, so that it can take in what came (a UART feeds its receive buffer).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/channel.h"

namespace tamlex::platform::line {

struct LineSourceOwner {
  void* user = nullptr;
  // The source has looked at the line: at a wait's event on the descriptor
  // (event; grew tells that input came in) or at the start of a round of a
  // wait. The owner takes in what it can use; true when that can end a wait
  // for input (a byte for the program, a lost line).
  bool (*looked)(void* user, bool event, bool grew) = nullptr;
  // Output was handed to the channel, or tried (a push).
  void (*pushed)(void* user) = nullptr;
  // Before the program sleeps or pauses, after the held output was pushed.
  void (*flushed)(void* user) = nullptr;
};

struct LineSource {
  Channel* channel = nullptr;  // nullptr while closed
  LineSourceOwner owner;
  size_t inCapacity = 0;
  std::string in;    // received, not yet taken: the bytes from inPos on
  size_t inPos = 0;
  // The wait saw input not yet read from the channel (a full read may also
  // have left more behind).
  bool readable = false;
  uint64_t lookedMs = UINT64_MAX;  // ClockMsBehind of the last LineSourceLook that read
  uint64_t overrun = 0;  // bytes read and lost while the buffer was full
  std::string out;           // sent by the program, not yet taken by the channel
  uint64_t outSince = 0;     // ClockMs of the oldest byte in `out`
  int idleHandle = 0;
};

// Starts serving a channel: empty buffers, what came before the open looked at
// once, and the source joins the idle wait. The channel stays the caller's.
void LineSourceOpen(LineSource& s, Channel* channel, size_t inCapacity, const LineSourceOwner& owner);
// Leaves the idle wait and drops both buffers; the channel is not closed.
void LineSourceClose(LineSource& s);

// Received bytes held for the program, and room for more.
size_t LineSourceHeld(const LineSource& s);
size_t LineSourceRoom(const LineSource& s);
// Reads what the channel has, as far as there is room, when the wait saw it
// readable. With the buffer full, more is read and lost (an overrun), so that
// the line is never held up by a program that does not read.
void LineSourceFill(LineSource& s);
// The program asks whether input is there: when none is held, the line is
// looked at as the wait would look at it (its carrier, then what has reached
// the channel since the wait last looked is read). The look is made at most
// once a tick of the clock, so that a display asking after every character
// makes no system call each time, and a caller's flood leaves the program its
// waits, where the line is served; true when it was made.
bool LineSourceLook(LineSource& s);
// The next received byte; false when none is held.
bool LineSourceTake(LineSource& s, uint8_t& byte);
// Drops what is held for the program (the channel's own input is the caller's to discard).
void LineSourceDiscardInput(LineSource& s);

// Holds one byte for the line unless `limit` bytes already wait; false then.
bool LineSourceSend(LineSource& s, uint8_t byte, size_t limit);
// Hands the held output to the channel as far as the line takes it; what it
// does not take waits a batch's time before it is tried again.
void LineSourcePush(LineSource& s);
// True once held output has waited long enough to go out although the
// program goes on sending.
bool LineSourceOutputDue(const LineSource& s);

}  // namespace tamlex::platform::line
