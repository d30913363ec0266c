// veqseal-server: the reference seal server and its administration commands.
#include "seal-server/admin.h"

#include <iostream>
#include <sys/stat.h>

int main(int argc, char** argv) {
  // The database holds password hashes and sealed documents: files are the owner's alone.
  umask(077);
  std::vector<std::string> args(argv + 1, argv + argc);
  return veqserver::RunCommand(args, std::cout, std::cerr);
}
