// The desktop program's entry: everything happens in `run`.
#include "run.hpp"

int main() {
  velmora::run();
  return 0;
}
