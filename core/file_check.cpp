/*
 * Follows the path with stat and fails only when that succeeds on something other than a regular
 * file, such as a directory.
 */
#include "core/file_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace kelva {

Status check_regular_file(const char* name, int exit_status) {
    struct stat info;
    if (::stat(name, &info) != 0) return Status::success();  // the open says why
    if (S_ISREG(info.st_mode)) return Status::success();
    return Status::failure(std::string(name) + ": not a regular file", exit_status);
}

}  // namespace kelva
