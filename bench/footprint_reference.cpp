// The footprint bench's reference: a tiny ncursesw program that takes the
// terminal, shows a one-line prompt and waits for a key, as small a full-screen
// program as a node can run.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  mvaddstr(0, 0, "Version 1 - press a key");
  refresh();
  getch();
  endwin();
  return 0;
}
