#pragma once
// `run`: the program's main routine, called on the main thread. It builds the
// desktop shell from the command handler, the set-up hook and the compiled-in
// context (made on a thread of its own with an 8 MiB stack) and gives the main
// thread to the shell's event loop, which never hands it back: closing the
// window ends the process. It returns only when the shell cannot be built,
// after writing "Error fatal: {}" with the shell's error to the error stream;
// the process then ends with a non-zero code, so that a launcher does not take
// the failed start for a success.
//
// `automatizacion` is for the end-to-end tests only: the switch
// "--automatizacion" lets a WebDriver session drive the window. Normal starts
// never give it.
//
// Thread safety: main thread only, once.
namespace velmora {

struct OpcionesRun {
  bool automatizacion = false;
};

void run(const OpcionesRun& opciones = {});

}  // namespace velmora
