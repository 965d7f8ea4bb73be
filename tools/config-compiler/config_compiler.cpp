// Compiles the configuration into the program: reads src/config/nuvro.json with the program's own
// readers, so that a bad configuration stops the build with the reader's message, and writes a
// C++ source that holds the checked configuration as a string constant.
//   nuvro-config-compiler CONFIG.json VERSION OUTPUT.cpp
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "config/shell_config_json.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: nuvro-config-compiler CONFIG.json VERSION OUTPUT.cpp\n";
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::stringstream text;
  text << input.rdbuf();
  const auto read = nuvro::shell_config_from_json(text.str(), argv[2]);
  if (!read) {
    std::cerr << argv[1] << ": " << read.error() << "\n";
    return 1;
  }
  // The checked text, without the authoring's white space.
  const std::string compact = boost::json::serialize(boost::json::parse(text.str()));
  if (compact.find(")nuvro_config\"") != std::string::npos) {
    std::cerr << argv[1] << ": holds the raw string delimiter\n";
    return 1;
  }
  const std::string output = argv[3];
  {
    std::ofstream source(output + ".tmp", std::ios::binary);
    source << "// Generated from " << argv[1] << " by nuvro-config-compiler. Do not edit.\n"
           << "#include \"config/embedded_configuration.hpp\"\n\n"
           << "namespace nuvro {\n"
           << "extern const std::string_view embedded_configuration_json = R\"nuvro_config(" << compact
           << ")nuvro_config\";\n"
           << "}  // namespace nuvro\n";
  }
  if (std::rename((output + ".tmp").c_str(), output.c_str()) != 0) {
    std::cerr << output << ": cannot be written\n";
    return 1;
  }
  return 0;
}
