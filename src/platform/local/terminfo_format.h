// Inside the local screen library: terminfo's parameterised strings (cup,
// setaf and the like) expanded by the renderer itself, as tiparm expands
// them, without tiparm's set-up and analysis of the string on every call.
#pragma once
#include <string>
#include <string_view>

namespace tamlex::platform::local {

// Appends cap expanded with the parameters a and b (every other parameter is
// 0) and returns true; returns false with out untouched for the forms left
// to tiparm: strings without any %p (termcap's order), string parameters (%s,
// %l), variables (%P, %g) and anything malformed.
bool TerminfoExpand(std::string_view cap, int a, int b, std::string& out);

}  // namespace tamlex::platform::local
