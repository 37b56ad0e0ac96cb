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
