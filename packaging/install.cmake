# Installing kelva like a Debian game, and the .deb (`make install`, `make deb`).
#
# Under CMAKE_INSTALL_PREFIX:
#   games/kelva                     launcher: enters the data directory, runs the demo
#   games/kelva-forge, kelva-render the two tools
#   lib/games/kelva/kelva           the demo itself
#   share/games/kelva/              the seven data files, forged at build time
#   share/applications/kelva.desktop, share/icons/hicolor/SxS/apps/kelva.png
#   share/man/man6/*.6.gz, share/doc/kelva/{copyright,changelog.gz}
include(GNUInstallDirs)

set(KELVA_MAINTAINER "kelva maintainers <maintainers@users.noreply.c-seed-f98a3eb4.example>"
  CACHE STRING "Maintainer field of the .deb and its changelog")
set(KELVA_INSTALL_GAMESDIR "games" CACHE STRING "Launcher and tools, relative to the prefix")
set(KELVA_INSTALL_PROGRAMDIR "lib/games/kelva" CACHE STRING "The demo binary, relative to the prefix")
set(KELVA_INSTALL_GAMEDATADIR "${CMAKE_INSTALL_DATADIR}/games/kelva"
  CACHE STRING "The data files, relative to the prefix")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(pkg_out ${CMAKE_BINARY_DIR}/package-files)
set(pkg_src ${CMAKE_SOURCE_DIR}/packaging)

# The launcher finds the demo and the data from where it is itself, so the
# installed tree works under any prefix and unpacked anywhere.
file(RELATIVE_PATH KELVA_PROGRAM_FROM_GAMES /p/${KELVA_INSTALL_GAMESDIR} /p/${KELVA_INSTALL_PROGRAMDIR})
file(RELATIVE_PATH KELVA_DATA_FROM_GAMES /p/${KELVA_INSTALL_GAMESDIR} /p/${KELVA_INSTALL_GAMEDATADIR})
configure_file(${pkg_src}/kelva.in ${pkg_out}/launcher/kelva @ONLY)
configure_file(${pkg_src}/changelog.in ${pkg_out}/changelog @ONLY)

# The seven data files and the icons, made by the kelva-forge just built.
set(KELVA_DATA_NAMES kelva.mod kelva0.kv3 kelvap.kv3 kelvat.kv3 kelvat2.kv3 kelvaf.kv3 han.fnt)
list(TRANSFORM KELVA_DATA_NAMES PREPEND ${pkg_out}/data/ OUTPUT_VARIABLE pkg_data)
set(KELVA_ICON_SIZES 16 32 48 64 128 256)
set(pkg_icons)
foreach(size ${KELVA_ICON_SIZES})
  list(APPEND pkg_icons ${pkg_out}/icons/${size}x${size}/apps/kelva.png)
endforeach()
add_custom_command(OUTPUT ${pkg_data}
  COMMAND kelva-forge --out ${pkg_out}/data >/dev/null
  DEPENDS kelva-forge
  COMMENT "Forging the data files to install")
add_custom_command(OUTPUT ${pkg_icons}
  COMMAND kelva-forge icon --data ${pkg_out}/data --out ${pkg_out}/icons >/dev/null
  DEPENDS kelva-forge ${pkg_data}
  COMMENT "Drawing the menu icon")

# Manual pages and the changelog, compressed as Debian keeps them (-n: no
# name or time stamp inside, so the bytes stay the same).
set(pkg_man)
foreach(page kelva kelva-forge kelva-render)
  configure_file(${pkg_src}/man/${page}.6 ${pkg_out}/man/${page}.6 @ONLY)
  add_custom_command(OUTPUT ${pkg_out}/man/${page}.6.gz
    COMMAND gzip -9nf -k ${pkg_out}/man/${page}.6
    DEPENDS ${pkg_out}/man/${page}.6 ${pkg_src}/man/${page}.6)
  list(APPEND pkg_man ${pkg_out}/man/${page}.6.gz)
endforeach()
add_custom_command(OUTPUT ${pkg_out}/changelog.gz
  COMMAND gzip -9nf -k ${pkg_out}/changelog
  DEPENDS ${pkg_out}/changelog ${pkg_src}/changelog.in)
add_custom_target(kelva_package_files ALL DEPENDS ${pkg_data} ${pkg_icons} ${pkg_man} ${pkg_out}/changelog.gz)

install(PROGRAMS ${pkg_out}/launcher/kelva DESTINATION ${KELVA_INSTALL_GAMESDIR})
install(TARGETS kelva-forge kelva-render RUNTIME DESTINATION ${KELVA_INSTALL_GAMESDIR})
install(TARGETS kelva RUNTIME DESTINATION ${KELVA_INSTALL_PROGRAMDIR})
# A stripped install (--strip, and the .deb's) also drops the compiler's
# .comment and .note sections, as Debian's own packaging does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary ${KELVA_INSTALL_GAMESDIR}/kelva-forge ${KELVA_INSTALL_GAMESDIR}/kelva-render
                   ${KELVA_INSTALL_PROGRAMDIR}/kelva)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${pkg_data} DESTINATION ${KELVA_INSTALL_GAMEDATADIR})
install(FILES ${pkg_src}/kelva.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${pkg_out}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${pkg_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${pkg_src}/copyright ${pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The .deb: cpack -G DEB in this build tree gives kelva_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KELVA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVA_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies from the shared libraries the binaries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only making the seven files anew (kelva-forge without a command) reads Unifont.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS unifont)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D demo: a mesh morphs from metal to glass to a MOD tune")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "One polygon mesh spins in front of a picture on a 320x200, 256-colour
display while a MOD tune plays. Hold Left and Right to morph it through
seventeen looks: environment-mapped metal, metal darkening under glass, and
glass over a motion-blurred background. Up and Down tilt it; Escape quits.
.
Every pixel is a palette index: darkening, translucency and blur are table
look-ups, and all per-frame arithmetic is 32-bit integer, so the same input
gives the same pixels on every machine.
.
kelva-forge makes every data file from its own code and imports your own
picture (any common image format), object (OBJ) and music (MOD);
kelva-render runs the scene without a window for images and timing.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Where the package tests find the packaging build (see the Makefile's deb).
set(KELVA_PACKAGE_DIR "${CMAKE_SOURCE_DIR}/build-pkg" CACHE PATH
  "Packaging build tree whose .deb the package tests check")
if(TARGET kelva_test_support)
  target_compile_definitions(kelva_test_support PUBLIC KELVA_PACKAGE_DIR="${KELVA_PACKAGE_DIR}"
    KELVA_VERSION="${PROJECT_VERSION}")
endif()
