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

// A cursor address (cup) or a one-parameter motion (hpa, cuf, ech...) that
// is literal text around its parameters in decimal, %i or not, as on every
// ANSI terminal: read once, it is then written without going through the
// string at all.
struct TerminfoPlaceForm {
  bool simple = false;  // false: the string is of another form
  int numbers = 0;      // 1: the first parameter only; 2: both
  std::string before, between, after;
  int add = 0;               // 1 with %i
  bool secondFirst = false;  // the second parameter is written first
};
TerminfoPlaceForm TerminfoReadPlaceForm(std::string_view cap);
// Appends what TerminfoExpand gives for a simple form with a and b.
void TerminfoPlace(const TerminfoPlaceForm& form, int a, int b, std::string& out);
// The number of bytes TerminfoPlace appends.
size_t TerminfoPlaceSize(const TerminfoPlaceForm& form, int a, int b);

}  // namespace tamlex::platform::local
