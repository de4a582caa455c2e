// Texts from files and drop files made safe for a terminal: every byte that a
// terminal could take as a control is written as a visible pair instead.
#pragma once
#include <string>
#include <string_view>

namespace tamlex::base {

// The text as a terminal message may quote it: the C0 controls and DEL as
// caret pairs ("^[", "^G", "^?"), and the C1 controls, whether a lone byte
// 80h-9Fh or the UTF-8 form of U+0080 to U+009F, as "M-" and the caret pair of
// the byte less 80h ("M-^[" for the 8-bit CSI). Other UTF-8 characters and the
// other bytes stay as they are.
std::string TerminalSafeText(std::string_view text);

// True when the text holds a C0 control or DEL.
bool HasControlBytes(std::string_view text);

}  // namespace tamlex::base
