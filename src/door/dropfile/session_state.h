// Inside the module: write access to its state for its own files and its tests;
// other modules read it through the accessors of the public header.
#pragma once

#include <string>

#include "door/dropfile/session.h"
#include "platform/dos/dosfile.h"

namespace tamlex::dropfile {

DoorSession& SessionState();
// The drop file's path: the directory and the name being read.
std::string DropFilePath();

// The line rules the drop-file readers share: the next line of an open drop
// file, cut to its stored width (empty past the end; a read error stops the
// program with the run-time I/O report), and a full name from a line into the
// caller's first and last name, each cut to the session's width.
std::string DropFileReadLine(platform::dos::DosText& file, bool& atEof, const std::string& name);
void SessionSetCallerName(const std::string& line);

}  // namespace tamlex::dropfile
