#include "main/startup.hpp"
#include "shell/native_platform.hpp"
#ifdef NUVRO_CRASH_ON_PURPOSE
#include "main/crash_on_purpose.hpp"
#endif

int main() {
  auto platform = nuvro::make_native_platform();
#ifdef NUVRO_CRASH_ON_PURPOSE
  nuvro::crash_on_purpose(*platform);
#endif
  nuvro::end_process(nuvro::run_program(*platform));
}
