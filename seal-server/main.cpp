// veqseal-server: the reference seal server and its administration commands.
#include "seal-server/admin.h"

#include <iostream>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return veqserver::RunCommand(args, std::cout, std::cerr);
}
