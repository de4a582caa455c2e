// A second reference for the start: an ncursesw program that goes the way the
// door's local logon goes on the sysop's terminal. It takes the terminal,
// shows a box that asks for Enter, waits for it, then fills the screen with
// lines of text, the last one saying "Version", and waits for q to end.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  mvaddstr(9, 24, "+------------------------------+");
  mvaddstr(10, 24, "|   Local Logon: press Enter   |");
  mvaddstr(11, 24, "+------------------------------+");
  refresh();
  int key;
  do key = getch();
  while (key != '\r' && key != '\n' && key != ERR);
  erase();
  for (int row = 0; row < 22; ++row) mvprintw(row, 2, "%02d  The main screen of the program, one line of text after another.", row);
  mvaddstr(23, 2, "Version 1.0");
  refresh();
  do key = getch();
  while (key != 'q' && key != ERR);
  endwin();
  return 0;
}
