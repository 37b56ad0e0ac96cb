# The browser build, configured with emcmake into its own build folder
# (make web): the core (kelva_core, defined before this is included), the
# module player on libxmp compiled from Debian's source package, and the web
# platform. Included from the top CMakeLists.txt under EMSCRIPTEN; the
# desktop's packages (SDL2, the forge's libraries, the tests) are not looked
# for. The data files are forged by the
# native build and copied in by the Makefile.
set(KELVA_XMP_SOURCE "" CACHE PATH "libxmp's unpacked source package (scripts/debian-source.sh)")
if(NOT EXISTS "${KELVA_XMP_SOURCE}/src/loaders")
  message(FATAL_ERROR "KELVA_XMP_SOURCE must name libxmp's unpacked source (scripts/debian-source.sh DIR)")
endif()


# libxmp as the desktop has it, minus the depackers and ProWizard, which a
# MOD file does not need.
file(GLOB KELVA_XMP_C CONFIGURE_DEPENDS
  ${KELVA_XMP_SOURCE}/src/*.c ${KELVA_XMP_SOURCE}/src/loaders/*.c)
add_library(xmp_wasm STATIC ${KELVA_XMP_C})
target_include_directories(xmp_wasm PUBLIC ${KELVA_XMP_SOURCE}/include PRIVATE ${KELVA_XMP_SOURCE}/src)
target_compile_definitions(xmp_wasm PUBLIC BUILDING_STATIC PRIVATE LIBXMP_NO_DEPACKERS LIBXMP_NO_PROWIZARD)
target_compile_options(xmp_wasm PRIVATE -w)

add_library(kelva_player STATIC platform/xmp/module_player.cpp)
target_link_libraries(kelva_player PUBLIC kelva_core xmp_wasm)
# xmp.h includes emscripten.h inside its extern "C" block, where C++ templates
# cannot be; included first, its include guard keeps it out of there.
target_compile_options(kelva_player PRIVATE -include emscripten/emscripten.h)

file(GLOB KELVA_WEB_SOURCES CONFIGURE_DEPENDS platform/web/*.cpp)
add_executable(kelva-web ${KELVA_WEB_SOURCES})
target_link_libraries(kelva-web PRIVATE kelva_player)
set_target_properties(kelva-web PROPERTIES OUTPUT_NAME kelva SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
target_link_options(kelva-web PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createKelva
  -sENVIRONMENT=web,node
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=FS,ccall,cwrap,HEAPU8,HEAP16,HEAP32,UTF8ToString
  -sEXIT_RUNTIME=0)

# The importer: the forge's picture, mesh and music imports as a module of
# their own (kelva-import.js and .wasm), which the page loads only when it is
# given a file to import. Its libraries are built from the Debian source
# packages of the versions the desktop's forge links (stb from libstb-dev's
# headers), with the build settings Debian gives them where they change a
# result: libimagequant's SSE colour distance, tinyobjloader in double.
set(KELVA_IMPORT_SOURCE "" CACHE PATH "unpacked libimagequant, meshoptimizer and tinyobjloader sources (scripts/debian-source.sh)")
if(NOT EXISTS "${KELVA_IMPORT_SOURCE}/libimagequant/libimagequant.c"
   OR NOT EXISTS "${KELVA_IMPORT_SOURCE}/meshoptimizer/src/simplifier.cpp"
   OR NOT EXISTS "${KELVA_IMPORT_SOURCE}/tinyobjloader/tiny_obj_loader.cc")
  message(FATAL_ERROR "KELVA_IMPORT_SOURCE must hold the unpacked libimagequant, meshoptimizer and tinyobjloader (scripts/debian-source.sh DIR ...)")
endif()

set(KELVA_IQ ${KELVA_IMPORT_SOURCE}/libimagequant)
add_library(imagequant_wasm STATIC
  ${KELVA_IQ}/blur.c ${KELVA_IQ}/kmeans.c ${KELVA_IQ}/libimagequant.c ${KELVA_IQ}/mediancut.c
  ${KELVA_IQ}/mempool.c ${KELVA_IQ}/nearest.c ${KELVA_IQ}/pam.c)
target_include_directories(imagequant_wasm PUBLIC ${KELVA_IQ})
# The SSE colour distance sums its terms in another order than the plain
# one; the desktop's library (amd64) uses it, so the importer does too,
# through emscripten's SSE on wasm SIMD. __amd64 only answers the library's
# own SSE check, which would otherwise ask cpuid. No OpenMP: one thread, as
# the forge runs it.
target_compile_definitions(imagequant_wasm PRIVATE NDEBUG USE_SSE=1 __amd64)
target_compile_options(imagequant_wasm PRIVATE -std=c99 -O3 -msimd128 -msse -w)

file(GLOB KELVA_MESHOPT_CPP ${KELVA_IMPORT_SOURCE}/meshoptimizer/src/*.cpp)
add_library(meshoptimizer_wasm STATIC ${KELVA_MESHOPT_CPP})
target_include_directories(meshoptimizer_wasm PUBLIC ${KELVA_IMPORT_SOURCE}/meshoptimizer/src)
target_compile_options(meshoptimizer_wasm PRIVATE -w)

add_library(tinyobjloader_wasm STATIC ${KELVA_IMPORT_SOURCE}/tinyobjloader/tiny_obj_loader.cc)
target_include_directories(tinyobjloader_wasm PUBLIC ${KELVA_IMPORT_SOURCE}/tinyobjloader)
target_compile_definitions(tinyobjloader_wasm PUBLIC TINYOBJLOADER_USE_DOUBLE)
target_compile_options(tinyobjloader_wasm PRIVATE -w)

add_library(stb_wasm STATIC tools/forge/web/stb.c)
target_include_directories(stb_wasm PUBLIC /usr/include/stb)
target_compile_options(stb_wasm PRIVATE -w)

file(GLOB KELVA_HEADLESS_SOURCES CONFIGURE_DEPENDS platform/headless/*.cpp)
file(GLOB KELVA_FORGE_SOURCES CONFIGURE_DEPENDS tools/forge/*.cpp)
list(FILTER KELVA_FORGE_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_executable(kelva-import tools/forge/web/importer.cpp tools/forge/web/qsort.c ${KELVA_FORGE_SOURCES} ${KELVA_HEADLESS_SOURCES})
target_include_directories(kelva-import PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kelva-import PRIVATE kelva_player imagequant_wasm meshoptimizer_wasm tinyobjloader_wasm stb_wasm)
target_compile_options(kelva-import PRIVATE -include emscripten/emscripten.h)
set_target_properties(kelva-import PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site/import)
target_link_options(kelva-import PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createKelvaImport
  -sENVIRONMENT=worker,node
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sMAXIMUM_MEMORY=2147483648
  -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=_kelva_import_run
  -sEXPORTED_RUNTIME_METHODS=FS,ccall
  -sEXIT_RUNTIME=0)

# The page, its script and the audio worklet beside kelva.js and kelva.wasm.
file(GLOB KELVA_SITE_FILES CONFIGURE_DEPENDS platform/web/site/*)
set(KELVA_SITE_COPIES "")
foreach(file ${KELVA_SITE_FILES})
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/site/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${CMAKE_BINARY_DIR}/site/${name}
    DEPENDS ${file})
  list(APPEND KELVA_SITE_COPIES ${CMAKE_BINARY_DIR}/site/${name})
endforeach()
add_custom_target(kelva-site ALL DEPENDS ${KELVA_SITE_COPIES})
