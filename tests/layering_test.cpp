// The folders are layers: a source file includes headers of its own layer and
// of the layers below it, never above. core/ is the ground; raster/ sits on it;
// assets/ and mesh/ on raster/; scene/ on all of those; each platform/X and
// each tools/X on everything below it but not on a sibling platform or tool;
// platform/xmp, the module player, lies below the other platforms.
// tests/, bench/ and fuzz/ are outside the layers and may include anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;

// A file's layer: its first folder, or its first two for platform/ and tools/.
// "" for a path outside the layers.
std::string layer_of(const std::string& path) {
    const size_t slash = path.find('/');
    if (slash == std::string::npos) return "";
    const std::string top = path.substr(0, slash);
    if (top == "platform" || top == "tools") {
        const size_t next = path.find('/', slash + 1);
        if (next == std::string::npos) return "";
        return path.substr(0, next);
    }
    static const std::set<std::string> plain = {"core", "raster", "assets", "mesh", "scene"};
    return plain.count(top) ? top : "";
}

// The layers a file of `layer` may include, its own among them.
bool may_include(const std::string& layer, const std::string& target) {
    static const std::map<std::string, std::set<std::string>> below = {
        {"core", {}},
        {"raster", {"core"}},
        {"assets", {"core", "raster"}},
        {"mesh", {"core", "raster"}},
        {"scene", {"core", "raster", "assets", "mesh"}},
    };
    if (target == layer) return true;
    if (auto it = below.find(layer); it != below.end()) return it->second.count(target) > 0;
    // A platform or a tool stands on everything but the other platforms and tools.
    // The shared module player (platform/xmp) is below the other platforms, and
    // a tool may use any platform piece (kelva-render drives the headless device).
    const bool layer_is_tool = layer.rfind("tools/", 0) == 0;
    if (target.rfind("tools/", 0) == 0) return false;
    if (target == "platform/xmp") return layer != "platform/headless";
    if (target.rfind("platform/", 0) == 0) return layer_is_tool;
    return true;
}

// Every upward include in one file's text, as "path: #include \"x\"" lines.
std::vector<std::string> upward_includes(const std::string& path, const std::string& text) {
    std::vector<std::string> faults;
    const std::string layer = layer_of(path);
    if (layer.empty()) return faults;
    static const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string target = layer_of(m[1].str());
        if (!target.empty() && !may_include(layer, target))
            faults.push_back(path + ":" + std::to_string(number) + ": includes \"" + m[1].str() +
                             "\" (" + target + " is above or beside " + layer + ")");
    }
    return faults;
}

TEST(Layering, CheckerSeesUpwardIncludes) {
    struct Case {
        const char* path;
        const char* include;
        bool upward;
    };
    const Case cases[] = {
        {"raster/glass.cpp", "scene/scene.h", true},
        {"raster/glass.cpp", "platform/sdl/music.h", true},
        {"core/state.h", "raster/edge.h", true},
        {"mesh/geometry.cpp", "assets/text.h", true},
        {"assets/text.cpp", "mesh/mesh.h", true},
        {"scene/scene.cpp", "platform/headless/headless.h", true},
        {"scene/scene.cpp", "tools/render/render.h", true},
        {"platform/sdl/main.cpp", "platform/web/web_device.h", true},
        {"platform/headless/headless.cpp", "tools/forge/forge.h", true},
        {"platform/xmp/module_player.cpp", "platform/sdl/music.h", true},
        {"platform/headless/headless.cpp", "platform/xmp/module_player.h", true},
        {"platform/web/main.cpp", "platform/headless/headless.h", true},
        {"platform/web/main.cpp", "platform/sdl/scancodes.h", true},
        {"tools/forge/preview.cpp", "tools/render/render.h", true},
        {"mesh/geometry.cpp", "raster/glass.h", false},
        {"assets/text.cpp", "raster/edge.h", false},
        {"scene/scene.cpp", "mesh/mesh.h", false},
        {"platform/sdl/main.cpp", "scene/scene.h", false},
        {"tools/forge/preview.cpp", "platform/headless/headless.h", false},
        {"platform/sdl/music.cpp", "platform/xmp/module_player.h", false},
        {"platform/web/main.cpp", "platform/xmp/module_player.h", false},
        {"platform/web/main.cpp", "scene/key_list.h", false},
        {"tools/render/video.cpp", "platform/xmp/module_player.h", false},
        {"raster/glass.cpp", "raster/edge.h", false},
        {"raster/glass.cpp", "stb_image.h", false},
        {"tests/scene_test.cpp", "platform/sdl/music.h", false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("// x\n#include <vector>\n #include \"") + c.include + "\"\n";
        const std::vector<std::string> faults = upward_includes(c.path, text);
        EXPECT_EQ(faults.size(), c.upward ? 1u : 0u) << c.path << " including " << c.include;
        if (c.upward && faults.size() == 1) {
            // The report names the file, the line and the include.
            EXPECT_EQ(faults[0].rfind(std::string(c.path) + ":3: includes \"" + c.include + "\"", 0), 0u)
                << faults[0];
        }
    }
}

TEST(Layering, NoSourceFileIncludesUpwards) {
    const fs::path root = test::source_dir();
    std::vector<std::string> faults;
    int files = 0;
    for (const char* top : {"core", "raster", "assets", "mesh", "scene", "platform", "tools"}) {
        ASSERT_TRUE(fs::is_directory(root / top)) << (root / top);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / top)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string relative = fs::relative(e.path(), root).generic_string();
            for (std::string& f : upward_includes(relative, text.str())) faults.push_back(std::move(f));
            ++files;
        }
    }
    EXPECT_GT(files, 40);
    std::string report;
    for (const std::string& f : faults) report += f + "\n";
    EXPECT_TRUE(faults.empty()) << report;
}

}  // namespace
}  // namespace kelva
