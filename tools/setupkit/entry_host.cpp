/*
 * Host entry point: passes the command line to RunSetupKit unchanged.
 */
#include "tools/setupkit/setupkit.h"

int main(int argc, char** argv) { return RunSetupKit(std::vector<std::string>(argv, argv + argc)); }
