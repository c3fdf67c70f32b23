// iarmeval: evaluation of the .DAT file of IARM measurements.

#include <iostream>
#include <string>
#include <vector>

#include "iarmeval/app.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return iarmeval::runIarmeval(args, std::cin, std::cout, std::cerr);
}
