// scripts/quiet-build.sh, which `make build` (and so `make run`) builds
// through: on a small CMake project of its own, a build that works says one
// line, a build that fails gives the compiler's errors in full.
#include <gtest/gtest.h>

#include "tests/support/paths.h"

namespace kelva {
namespace {

struct Built {
    int status = -1;
    std::string out, err;
};

Built quiet_build(const std::string& source) {
    const std::string dir = test::make_temp_dir("quiet_build");
    test::write_file(dir + "/CMakeLists.txt",
                     "cmake_minimum_required(VERSION 3.25)\nproject(tiny CXX)\n"
                     "foreach(i RANGE 1 12)\n  configure_file(main.cpp unit${i}.cpp COPYONLY)\n"
                     "  add_executable(tiny${i} unit${i}.cpp)\nendforeach()\n");
    test::write_file(dir + "/main.cpp", source);
    Built b;
    if (test::run_command("cmake -S '" + dir + "' -B '" + dir + "/build' >/dev/null") != 0) return b;
    b.status = test::run_command("(env -u VERBOSE bash '" + test::source_dir() + "/scripts/quiet-build.sh' '" + dir +
                                 "/build' 2 >'" + dir + "/out' 2>'" + dir + "/err' </dev/null)");
    b.out = test::read_file(dir + "/out");
    b.err = test::read_file(dir + "/err");
    return b;
}

TEST(QuietBuild, AWorkingBuildSaysOneLine) {
    Built b = quiet_build("int main() { return 0; }\n");
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    EXPECT_EQ(b.out.find('\n'), b.out.size() - 1) << b.out;
    EXPECT_EQ(b.out.rfind("kelva: building in ", 0), 0u) << b.out;
    EXPECT_EQ(b.err, "");
}

TEST(QuietBuild, AFailingBuildGivesItsErrorsInFullAndFails) {
    Built b = quiet_build("int main() { return undeclared_name_here; }\n");
    EXPECT_NE(b.status, 0);
    EXPECT_NE(b.err.find("undeclared_name_here"), std::string::npos) << b.err;
    EXPECT_NE(b.err.find("error"), std::string::npos) << b.err;
    EXPECT_NE(b.err.find("kelva: the build failed"), std::string::npos) << b.err;
}

}  // namespace
}  // namespace kelva
