/*
 * Gives the tests their build-time directories, scratch space, a shell runner and whole-file
 * reading and writing. Files are handled in binary mode, so bytes pass through unchanged.
 */
#include "tests/support/paths.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelva::test {

std::string bin_dir() { return KELVA_BIN_DIR; }
std::string source_dir() { return KELVA_SOURCE_DIR; }
std::string forged_data_dir() { return KELVA_FORGED_DATA; }

std::string make_temp_dir(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(KELVA_TEST_TMP) / (name + "-" + std::to_string(getpid()));
    // Clears what an earlier call with the same name, or an earlier process with the same id, left
    // behind; a second call therefore empties the first one's directory.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

int run_command(const std::string& command, std::string* output) {
    std::string line = command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // The output is drained to its end first, so a command that prints a lot does not block on a
    // full pipe.
    int status = pclose(pipe);
    if (output != nullptr) *output = text;
    if (status == -1 || !WIFEXITED(status)) return -1;
    // The wait status packs more than the exit code: exit 3 arrives as 768 on Linux and is
    // unpacked to 3.
    return WEXITSTATUS(status);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kelva::test
