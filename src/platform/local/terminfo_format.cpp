// terminfo's parameter language as tiparm reads it: %p pushes a parameter, %{n}
// and %'c' constants, arithmetic, bit and logical operators, %i, conditions
// (%? ... %t ... %e ... %;) and the printf conversions %d %o %x %X (with
// flags, width and precision) and %c. A stack of twenty numbers that yields 0
// when empty, and a NUL from %c sent as 0200, both as tiparm has them.
#include "platform/local/terminfo_format.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace tamlex::platform::local {

namespace {

constexpr int kStackSize = 20;

struct Stack {
  int values[kStackSize];
  int used = 0;
  void Push(int v) {
    if (used < kStackSize) values[used++] = v;
  }
  int Pop() { return used > 0 ? values[--used] : 0; }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A conversion's printf format: flags, width and precision read from s at i
// (just after the %), which is left at the conversion letter. A width or
// precision over 10000, or a second dot, drops them all, as tiparm does.
struct Format {
  char text[24] = "%";
  size_t length = 1;
  bool plain = true;  // just "%" and the letter: no flags, width or precision
};

void ReadFormat(std::string_view s, size_t& i, Format& f) {
  bool dot = false, allowMinus = false, err = false;
  int value = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == 'c' || c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's') break;
    if (c == '.') {
      if (dot) err = true;
      dot = true;
      value = 0;
    } else if (c == '#' || c == ' ') {
    } else if (c == ':') {
      allowMinus = true;
      ++i;
      continue;
    } else if (c == '-' && allowMinus) {
    } else if (IsDigit(c)) {
      value = value * 10 + (c - '0');
      if (value > 10000) err = true;
    } else {
      break;
    }
    if (f.length < sizeof f.text - 2) f.text[f.length++] = c;
    f.plain = false;
    ++i;
  }
  if (err) {
    f.length = 1;
    f.plain = true;
  }
}

// Appends n in decimal.
void AppendDecimal(int n, std::string& out) {
  char digits[12];
  char* start = digits + sizeof digits;
  uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  do {
    *--start = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) *--start = '-';
  out.append(start, static_cast<size_t>(digits + sizeof digits - start));
}

// Past the rest of a condition's part that is not taken: up to its %e (when
// elseToo) or its %; at the same depth; i is left on that letter.
void SkipPart(std::string_view s, size_t& i, bool elseToo) {
  int depth = 0;
  ++i;
  while (i < s.size()) {
    if (s[i] == '%' && i + 1 < s.size()) {
      ++i;
      if (s[i] == '?') {
        ++depth;
      } else if (s[i] == ';') {
        if (depth == 0) return;
        --depth;
      } else if (s[i] == 'e' && elseToo && depth == 0) {
        return;
      }
    }
    ++i;
  }
}

}  // namespace

// One pass: a form left to tiparm, or a string that takes no parameter with
// %p, takes back what was appended.
bool TerminfoExpand(std::string_view s, int a, int b, std::string& out) {
  const size_t mark = out.size();
  bool takesParameters = false;
  int params[9] = {a, b, 0, 0, 0, 0, 0, 0, 0};
  Stack stack;
  bool incremented = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    ++i;
    Format f;
    ReadFormat(s, i, f);
    if (i >= s.size()) break;
    const char op = s[i];
    switch (op) {
      case '%': out += '%'; break;
      case 'd': case 'o': case 'x': case 'X': {
        const int v = stack.Pop();
        if (f.plain && op == 'd') {
          AppendDecimal(v, out);
        } else {
          f.text[f.length] = op;
          f.text[f.length + 1] = '\0';
          char buf[10048];
          const int n = std::snprintf(buf, sizeof buf, f.text, v);
          if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
        }
        break;
      }
      case 'c': {
        const int v = stack.Pop();
        out += static_cast<char>(v == 0 ? 0200 : v);
        break;
      }
      case 's': case 'l': case 'P': case 'g':
        out.resize(mark);
        return false;
      case 'p':
        takesParameters = true;
        if (i + 1 < s.size()) {
          ++i;
          if (s[i] >= '1' && s[i] <= '9') stack.Push(params[s[i] - '1']);
        }
        break;
      case '\'':
        if (i + 1 < s.size()) stack.Push(static_cast<unsigned char>(s[i + 1]));
        i += 2;
        break;
      case '{': {
        int v = 0;
        ++i;
        while (i < s.size() && IsDigit(s[i])) v = v * 10 + (s[i++] - '0');
        stack.Push(v);
        break;
      }
      case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
      case '=': case '<': case '>': case 'A': case 'O': {
        const int y = stack.Pop(), x = stack.Pop();
        const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
        int r = 0;
        switch (op) {
          case '+': r = static_cast<int>(ux + uy); break;
          case '-': r = static_cast<int>(ux - uy); break;
          case '*': r = static_cast<int>(ux * uy); break;
          case '/': r = y == 0 || (y == -1 && x == INT32_MIN) ? 0 : x / y; break;
          case 'm': r = y == 0 || y == -1 ? 0 : x % y; break;
          case '&': r = x & y; break;
          case '|': r = x | y; break;
          case '^': r = x ^ y; break;
          case '=': r = x == y; break;
          case '<': r = x < y; break;
          case '>': r = x > y; break;
          case 'A': r = x && y; break;
          case 'O': r = x || y; break;
        }
        stack.Push(r);
        break;
      }
      case '!': stack.Push(!stack.Pop()); break;
      case '~': stack.Push(~stack.Pop()); break;
      case 'i':
        // The first two parameters count from one, however often it is asked.
        if (!incremented) {
          ++params[0];
          ++params[1];
          incremented = true;
        }
        break;
      case 't':
        if (stack.Pop() == 0) SkipPart(s, i, true);
        break;
      case 'e': SkipPart(s, i, false); break;
      default: break;  // %? and %; mark places only; an unknown letter is dropped
    }
  }
  if (!takesParameters) out.resize(mark);
  return takesParameters;
}

// Literal text (%% as a percent sign), then optionally %i, then the first
// parameter as %p1%d, or both as %p1%d and %p2%d in either order, literal text
// around and between them: anything else is not simple.
TerminfoPlaceForm TerminfoReadPlaceForm(std::string_view s) {
  TerminfoPlaceForm form;
  std::string* text[3] = {&form.before, &form.between, &form.after};
  int numbers = 0, first = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      *text[numbers] += s[i];
      continue;
    }
    if (i + 1 >= s.size()) return {};
    const char op = s[++i];
    if (op == '%') {
      *text[numbers] += '%';
    } else if (op == 'i' && numbers == 0 && form.add == 0) {
      form.add = 1;
    } else if (op == 'p' && numbers < 2 && i + 3 < s.size() && (s[i + 1] == '1' || s[i + 1] == '2') &&
               s[i + 2] == '%' && s[i + 3] == 'd') {
      const int which = s[i + 1] - '0';
      if (numbers == 0) {
        first = which;
      } else if (which == first) {
        return {};
      }
      ++numbers;
      i += 3;
    } else {
      return {};
    }
  }
  if (numbers == 0 || (numbers == 1 && first != 1)) return {};
  form.simple = true;
  form.numbers = numbers;
  form.secondFirst = first == 2;
  return form;
}

// The digits of n in decimal, with its sign.
size_t DecimalSize(int n) {
  size_t size = n < 0 ? 2 : 1;
  for (uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n); u >= 10; u /= 10) ++size;
  return size;
}

size_t TerminfoPlaceSize(const TerminfoPlaceForm& form, int a, int b) {
  if (form.secondFirst) std::swap(a, b);
  size_t size = form.before.size() + DecimalSize(a + form.add) + form.between.size();
  if (form.numbers == 2) size += DecimalSize(b + form.add) + form.after.size();
  return size;
}

void TerminfoPlace(const TerminfoPlaceForm& form, int a, int b, std::string& out) {
  if (form.secondFirst) std::swap(a, b);
  out += form.before;
  AppendDecimal(a + form.add, out);
  out += form.between;
  if (form.numbers == 1) return;
  AppendDecimal(b + form.add, out);
  out += form.after;
}

}  // namespace tamlex::platform::local
