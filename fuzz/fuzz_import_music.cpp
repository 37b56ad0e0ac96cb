// kelva-forge music on any file. Checks, beyond what the sanitizers see: the
// importer accepts exactly what the desktop's player loads (an accepted file
// always plays, a refused one never would), with the channels of its
// signature; a refusal is one line naming the file.
#include <cstdint>

#include "assets/module_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/sdl/music.h"
#include "tools/forge/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kelva::fuzz::require;
    static const kelva::fuzz::ScratchFile file("kelva.mod");
    static const std::string NAME = "tune.mod";
    kelva::forge::ModuleCheck check;
    const kelva::Status s = kelva::forge::check_module(size > 0 ? data : nullptr, size, NAME, check);
    if (!s) kelva::fuzz::require_one_line_naming(s, NAME);
    else
        require(check.channels == kelva::mod_signature_channels(data, size) && check.channels != 0,
                "accepted without one of the four signatures");

    file.write(data, size);
    kelva::Module* module = kelva::load_module(file.path());
    require(s.ok == (module != nullptr), "the importer and the player disagree about a file");
    kelva::free_module(module);
    return 0;
}
