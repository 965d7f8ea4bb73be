/*
 * Runs the program on the native platform and ends the process with the status it returns.
 */
#include "main/startup.hpp"
#include "shell/native_platform.hpp"

int main() {
  auto platform = nuvro::make_native_platform();
  nuvro::end_process(nuvro::run_program(*platform));
}
