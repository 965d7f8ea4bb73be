#pragma once

#include <string>
#include <string_view>

#include "shell/startup_platform.hpp"

namespace nuvro {

// The log's first line of a run: "Nuvro 1.0.0 started; system: ...; web view runtime: ...;
// installed: per user".
std::string start_line(std::string_view product, std::string_view version, const StartFacts& facts);

// Opens the log in the "logs" folder of the program's data folder (<local app data>/<identifier>)
// and writes the start line, then the lines written so far, then what the platform tells of
// crash dumps left by earlier runs. A log that cannot be opened is said on standard error; the run
// goes on without it.
void open_program_log(ProgramRecords& platform, std::string_view product, std::string_view version,
                      std::string_view identifier);

}  // namespace nuvro
