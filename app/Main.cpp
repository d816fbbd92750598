// The program's entry point, with the test switch "--input FILE"
// (app/Inputscript.h): on the headless backends on the script's clock,
// else on the real clock.
#include <cstring>
#include <string>

#include "app/Inputscript.h"
#include "app/Startup.h"
#include "platform/Backend.h"

int main(int argc, char** argv) {
  const std::string input = app::TakeInputSwitch(argc, argv);
  if (input.empty()) return app::RunProgram(argc, argv);
  bool headless = platform::HeadlessBackends();
  for (int i = 1; i < argc; ++i) headless = headless || std::strcmp(argv[i], "--headless") == 0;
  if (!app::PrepareInputScript(input, !headless)) return 1;
  app::StartInputScript();
  return app::FinishInputScript(app::RunProgram(argc, argv));
}
