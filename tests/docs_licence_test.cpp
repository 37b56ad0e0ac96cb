// The project's terms where a user and Debian look for them: LICENSE (MIT),
// the package's copyright file with the fonts' own terms and the libraries
// the tools link, and the README that opens with what kelva is, then the two
// commands, then what a bare machine needs.
#include <gtest/gtest.h>

#include "tests/support/paths.h"

namespace kelva {
namespace {

TEST(Licence, LicenceFileCopyrightAndReadmeAgree) {
    const std::string licence = test::read_file(test::source_dir() + "/LICENSE");
    EXPECT_EQ(licence.rfind("MIT License\n", 0), 0u);
    EXPECT_NE(licence.find("GNU Unifont"), std::string::npos);
    const std::string copyright = test::read_file(test::source_dir() + "/packaging/copyright");
    // Debian's machine-readable format: the first Files paragraph covers
    // everything, later ones override it.
    EXPECT_NE(copyright.find("Files: *\nCopyright: 2026 the kelva developers\nLicense: Expat\n"), std::string::npos);
    EXPECT_NE(copyright.find("\nLicense: Expat\n Permission is hereby granted"), std::string::npos);
    for (const char* text : {"Files: usr/games/kelva-forge", "libimagequant", "License: GPL-3+\n This program",
                             "Files: usr/games/kelva-render", "FFmpeg", "Files: usr/share/games/kelva/han.fnt",
                             "Unifont", "License: GPL-2+\n This package"})
        EXPECT_NE(copyright.find(text), std::string::npos) << text;
    EXPECT_EQ(copyright.find("unspecified"), std::string::npos);

    const std::string readme = test::read_file(test::source_dir() + "/README.md");
    const size_t what = readme.find("kelva is a real-time 3D demonstration");
    const size_t commands = readme.find("    make run ");
    const size_t bare = readme.find("apt-get update && apt-get install -y git make sudo");
    ASSERT_NE(what, std::string::npos);
    ASSERT_NE(commands, std::string::npos);
    ASSERT_NE(bare, std::string::npos);
    EXPECT_LT(what, commands);
    EXPECT_LT(commands, bare);
    for (const char* text : {"MIT licence", "about 3 GB", "libimagequant", "FFmpeg"})
        EXPECT_NE(readme.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace kelva
