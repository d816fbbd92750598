// The program's entry point, with the test switch "--input FILE"
// (app/Inputscript.h), which only the headless backends take.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Inputscript.h"
#include "app/Startup.h"

int main(int argc, char** argv) {
  const std::string input = app::TakeInputSwitch(argc, argv);
  if (input.empty()) return app::RunProgram(argc, argv);
  bool headless = false;
  for (int i = 1; i < argc; ++i) headless = headless || std::strcmp(argv[i], "--headless") == 0;
  if (!headless) {
    std::fprintf(stderr, "veldatrial: --input plays on the headless backends only (--headless)\n");
    return 1;
  }
  if (!app::PrepareInputScript(input)) return 1;
  app::StartInputScript();
  return app::FinishInputScript(app::RunProgram(argc, argv));
}
