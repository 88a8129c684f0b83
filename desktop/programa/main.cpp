// The desktop program's entry: everything happens in `run`, which returns only
// when the program could not start.
#include <cstring>

#include "run.hpp"

int main(int argc, char** argv) {
  velmora::OpcionesRun opciones;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automatizacion") == 0) opciones.automatizacion = true;
  }
  velmora::run(opciones);
  return 1;
}
