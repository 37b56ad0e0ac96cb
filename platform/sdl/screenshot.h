// The screenshot key's file: the frame as the window shows it (4:3 at
// 1280 x 960, nearest to a whole multiple, then smooth) as a PNG named
// kelva-NNNN.png in the user's pictures folder. Free of SDL.
#pragma once
#include <cstdint>
#include <string>

#include "core/status.h"

namespace kelva {

constexpr int SCREENSHOT_W = 1280;
constexpr int SCREENSHOT_H = 960;

// The user's pictures folder as the desktop's user directories set it, plus
// "/kelva": $XDG_PICTURES_DIR when that is an absolute path, else the
// XDG_PICTURES_DIR line of user-dirs.dirs in $XDG_CONFIG_HOME (an absolute
// path) or ~/.config, else ~/Pictures. The home is $HOME, or the password
// database's when HOME is unset or not absolute. Empty when no home is known
// and nothing else names a folder.
std::string screenshot_folder();

// The pictures folder that the user-dirs.dirs file `file` sets, as
// xdg-user-dir reads it: the last well-formed XDG_PICTURES_DIR="..." line,
// its value an absolute path or "$HOME/..." (within `home`; skipped when that
// is empty), without trailing slashes. Empty when the file sets none.
std::string user_dirs_pictures(const std::string& file, const std::string& home);

// `indices` (320 x 200 palette indices) in `colours` (256 entries of
// 0xAARRGGBB, as pack_argb makes them)
// to a new file in `folder`, made with its parents when missing: one number
// past the highest kelva-NNNN.png there (from 0001), never an existing file.
// On success `*path` is the file's full path; on failure the status holds one
// line naming the file or folder and the reason, and no file is left behind.
Status save_screenshot(const uint8_t* indices, const uint32_t* colours, const std::string& folder,
                       std::string* path);

}  // namespace kelva
