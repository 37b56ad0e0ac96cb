// scripts/deps.sh run by a user other than root (nobody, when the tests run
// as root), with stand-ins for dpkg-query, sudo and apt-get on a PATH of its
// own: what it says and does with and without sudo rights.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/paths.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;

class DepsScript : public ::testing::Test {
protected:
    void SetUp() override {
        // Under /tmp rather than the build tree, with a copy of the script: the
        // other user must reach both even when the checkout sits in a private
        // home directory.
        char name[] = "/tmp/kelva-deps-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        bin_ = dir_ + "/bin";
        fs::copy_file(test::source_dir() + "/scripts/deps.sh", dir_ + "/deps.sh");
        fs::create_directories(bin_);
        // Only what the script needs besides the stand-ins.
        for (const char* tool : {"grep", "id", "true"}) {
            const std::string found = fs::exists(std::string("/usr/bin/") + tool)
                                          ? std::string("/usr/bin/") + tool
                                          : std::string("/bin/") + tool;
            ASSERT_TRUE(fs::exists(found)) << tool;
            fs::create_symlink(found, bin_ + "/" + tool);
        }
        // Every call of a stand-in is logged here, by whichever user runs it.
        fs::permissions(dir_, fs::perms::all);
        test::write_file(log(), "");
        fs::permissions(log(), fs::perms::all);
        // apt-get records its arguments and succeeds.
        script("apt-get", "echo \"apt-get $*\" >> " + log());
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string log() const { return dir_ + "/calls.log"; }
    void script(const std::string& name, const std::string& body) {
        const std::string path = bin_ + "/" + name;
        test::write_file(path, "#!/bin/bash\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void packages_installed(bool installed) {
        script("dpkg-query", installed ? "echo -n 'install ok installed'" : "exit 1");
    }
    // The script as a user other than root; exit status, and all it printed.
    int run(const std::string& list, std::string* output) {
        std::string as_user = getuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
        return test::run_command(as_user + "env -i PATH=" + bin_ + " /bin/bash " + dir_ + "/deps.sh " + list + " </dev/null",
                                 output);
    }
    std::string dir_, bin_;
};

TEST_F(DepsScript, WithoutSudoRightsItNamesWhatToInstallInOneLine) {
    packages_installed(false);
    struct Case {
        const char* name;
        const char* sudo;  // the stand-in's body; null: no sudo at all
    } cases[] = {
        {"no_sudo", nullptr},
        {"sudo_refuses", "echo \"sudo $*\" >> " "LOG" "; echo 'user is not in the sudoers file' >&2; exit 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin_ + "/sudo");
        if (c.sudo != nullptr) {
            std::string body = c.sudo;
            body.replace(body.find("LOG"), 3, log());
            script("sudo", body);
        }
        std::string out;
        EXPECT_EQ(run("build", &out), 1) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(out.rfind("deps: missing packages g++ cmake make", 0), 0u) << out;
        EXPECT_NE(out.find("apt-get install g++ cmake make pkg-config libsdl2-dev"), std::string::npos)
            << out;
        EXPECT_EQ(test::read_file(log()).find("apt-get"), std::string::npos);
    }
}

TEST_F(DepsScript, WithEverythingInstalledItNeedsNoRights) {
    packages_installed(true);
    script("sudo", "echo \"sudo $*\" >> " + log() + "; exit 1");
    for (const char* list : {"build", "test"}) {
        std::string out;
        EXPECT_EQ(run(list, &out), 0) << out;
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(test::read_file(log()), "");
}

TEST_F(DepsScript, WithSudoRightsItInstallsTheMissingPackagesThroughSudo) {
    packages_installed(false);
    // Rights without a password: sudo -n true succeeds, and sudo runs the command.
    script("sudo", "echo \"sudo $*\" >> " + log() + "; [ \"$1\" = -n ] && shift; exec \"$@\"");
    std::string out;
    EXPECT_EQ(run("test", &out), 0) << out;
    const std::string calls = test::read_file(log());
    EXPECT_NE(calls.find("sudo apt-get update"), std::string::npos) << calls;
    EXPECT_NE(calls.find("apt-get install -y -q --no-install-recommends g++ cmake"), std::string::npos)
        << calls;
    EXPECT_NE(calls.find(" openbox wmctrl"), std::string::npos) << calls;
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// The test list carries chromium-sandbox: without it chromium will not start
// for a user other than root where user namespaces are off.
TEST_F(DepsScript, TestPackagesIncludeChromiumsSandbox) {
    packages_installed(false);
    std::string out;
    EXPECT_EQ(run("test", &out), 1) << out;
    EXPECT_NE(out.find(" chromium-sandbox"), std::string::npos) << out;
    EXPECT_NE(out.find(" chromium "), std::string::npos) << out;
}

}  // namespace
}  // namespace kelva
