// Shared by the file operations inside the platform module only: the error
// number and reason of a failed system call.
#pragma once
#include <string>

namespace tamlex::platform::dos {

// Records strerror(err) as the last reason and gives the DOS error number for
// errno err; fallback is used for errors that have no closer number.
int DosFailErrno(int err, int fallback);
// Records reason as the last reason and returns code.
int DosFail(int code, const std::string& reason);

}  // namespace tamlex::platform::dos
