// Writes the script of menu 701 and accelerator table 700 from the rows
// of src/resources/commands.def, for zrc to compile with the others.
// Each line carries a #line of its row, so what zrc finds wrong (a key
// bound twice, a label that names another key) is said at the row.
//
//   menus_from_commands OUT.rc
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Line {
  const char* file;
  int line;
  std::string text;  // with "%d" where the command id goes, for keys
  int id;
};

std::vector<Line> g_menu, g_keys;

std::string Quote(const char* s) {
  std::string o = "\"";
  for (; *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if (c == '"') o += "\"\"";
    else if (c == '\\') o += "\\\\";
    else if (c == '\b') o += "\\b";
    else if (c == '\t') o += "\\t";
    else if (c < 32) {
      char b[8];
      snprintf(b, sizeof b, "\\%03o", c);
      o += b;
    } else o += (char)c;
  }
  return o + "\"";
}

void Menu(const char* file, int line, const std::string& text, int id = 0) {
  g_menu.push_back({file, line, text, id});
}
void Keys(const char* file, int line, const std::vector<std::string>& keys, int id) {
  for (auto& k : keys) g_keys.push_back({file, line, k, id});
}

void Rows() {
#define KEYS(...) std::vector<std::string>{__VA_ARGS__}
#define CTRL(letter) "\"^" #letter "\", %d, NOINVERT"
#define KEY(vk) #vk ", %d, VIRTKEY, NOINVERT"
#define ALT(vk) #vk ", %d, VIRTKEY, ALT, NOINVERT"
#define POPUP(text) Menu(__FILE__, __LINE__, "  POPUP " + Quote(text) + "\n  BEGIN");
#define END_POPUP() Menu(__FILE__, __LINE__, "  END");
#define SEPARATOR() Menu(__FILE__, __LINE__, "    MENUITEM SEPARATOR");
#define ITEM(name, id, text, keys, rule, run)                                    \
  Menu(__FILE__, __LINE__, "    MENUITEM " + Quote(text) + ", " + std::to_string(id)); \
  Keys(__FILE__, __LINE__, keys, id);
#define TRANSPORT(name, id, button, keys, run) Keys(__FILE__, __LINE__, keys, id);
#include "resources/commands.def"
#undef KEYS
#undef CTRL
#undef KEY
#undef ALT
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: menus_from_commands OUT.rc\n");
    return 2;
  }
  Rows();
  std::string out =
      "// Generated from src/resources/commands.def by menus_from_commands:\n"
      "// change the rows there, not this.\n\nIDM_MAIN_MENU MENU\nBEGIN\n";
  for (auto& l : g_menu)
    out += "#line " + std::to_string(l.line) + " \"" + l.file + "\"\n" + l.text + "\n";
  out += "END\n\nIDA_MAIN_ACCEL ACCELERATORS\nBEGIN\n";
  for (auto& k : g_keys) {
    char text[200];
    snprintf(text, sizeof text, k.text.c_str(), k.id);
    out += "#line " + std::to_string(k.line) + " \"" + k.file + "\"\n  " + text + "\n";
  }
  out += "END\n";
  // Written whole beside the target, then renamed: a half-written script
  // never looks up to date.
  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  bool written = f && fputs(out.c_str(), f) >= 0;
  if (f && fclose(f) != 0) written = false;
  if (!written) {
    fprintf(stderr, "menus_from_commands: cannot write %s\n", tmp.c_str());
    return 1;
  }
  if (rename(tmp.c_str(), argv[1]) != 0) {
    fprintf(stderr, "menus_from_commands: cannot replace %s\n", argv[1]);
    remove(tmp.c_str());
    return 1;
  }
  return 0;
}
