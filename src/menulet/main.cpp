#include <iostream>

// The tray process is started by the settings server; this build does not show a tray yet.
int main() {
  std::cerr << "menulet: the tray icon is not in this build yet\n";
  return 1;
}
