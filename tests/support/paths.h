// Where the tests find the programs, the sources and the forged data.
#pragma once
#include <string>

namespace kelva::test {

std::string bin_dir();          // build/bin
std::string source_dir();       // the checkout
std::string forged_data_dir();  // build/test-data: forged once per ctest run (*_data_test only)
// A fresh, empty directory under build/test-tmp, unique to this process and name.
std::string make_temp_dir(const std::string& name);
// Runs a shell command line; returns its exit status (-1 if it did not exit normally).
// stdout and stderr together go to *output when given.
int run_command(const std::string& command, std::string* output = nullptr);
// Whole file contents ("" when missing).
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace kelva::test
