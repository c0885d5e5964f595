/*
 * Windows entry point: converts each wide argument to UTF-8, then calls RunSetupKit.
 */
#include "base/codepage.h"
#include "tools/setupkit/setupkit.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(FromWide(argv[i], kCodePageUtf8));
  return RunSetupKit(args);
}
