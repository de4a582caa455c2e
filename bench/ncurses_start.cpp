// The reference for the door's start on the sysop's terminal: a program that
// takes the terminal with ncursesw, draws its first (blank) screen and gives
// the terminal back.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  refresh();
  endwin();
  return 0;
}
