#pragma once
// The process's command-line arguments, recorded by main for the option parse.

#include <string>
#include <vector>

namespace tunnelgauge::utils {

void SetArguments(int argc, char** argv);
// The arguments after the program name.
const std::vector<std::string>& Arguments();

}  // namespace tunnelgauge::utils
