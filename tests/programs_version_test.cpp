// Every program answers --version with its name and the project's version,
// and --help, both on standard output with status 0.
#include <gtest/gtest.h>

#include "tests/support/paths.h"

namespace kelva {
namespace {

TEST(Programs, VersionAndHelpOnEveryProgram) {
    for (const char* program : {"kelva", "kelva-forge", "kelva-render"}) {
        SCOPED_TRACE(program);
        const std::string bin = "'" + test::bin_dir() + "/" + program + "'";
        std::string out;
        EXPECT_EQ(test::run_command(bin + " --version 2>/dev/null", &out), 0);
        EXPECT_EQ(out.rfind(std::string(program) + " " + KELVA_VERSION + "\n", 0), 0u) << out;
        EXPECT_EQ(test::run_command(bin + " --help 2>/dev/null", &out), 0);
        EXPECT_NE(out.find("--version"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace kelva
