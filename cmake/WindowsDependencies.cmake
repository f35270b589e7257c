# What the Windows build takes from outside, with no pkg-config to ask: Brotli and GoogleTest built from
# their sources with the target's compiler, and the packer built for the machine that runs the build.

# MSVC: the C++ runtime linked in, so the program needs no redistributable beside it.
set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")

# ---- Brotli: the decoder for the program, the encoder for the tests' fixture tables (and the packer
# when it is built for Windows itself) ----
set(KELVARA_BROTLI_SOURCE_DIR "" CACHE PATH "Brotli's sources (a release's root, holding c/ and CMakeLists.txt)")
if(NOT KELVARA_BROTLI_SOURCE_DIR)
  if(CMAKE_HOST_WIN32 OR NOT EXISTS /usr/bin/apt-get)
    message(FATAL_ERROR "Give Brotli's sources with -DKELVARA_BROTLI_SOURCE_DIR=<folder> (docs/windows.md)")
  endif()
  # Debian's source package, fetched once per build folder.
  set(deps_dir ${CMAKE_BINARY_DIR}/_deps)
  file(GLOB brotli_found LIST_DIRECTORIES true ${deps_dir}/brotli-*/c)
  if(brotli_found)
    list(GET brotli_found 0 brotli_c)
    get_filename_component(brotli_root ${brotli_c} DIRECTORY)
  else()
    message(STATUS "Fetching Brotli's sources from Debian")
    execute_process(
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/windows/debian-source.sh brotli ${deps_dir}
      OUTPUT_VARIABLE brotli_root OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE brotli_fetched)
    if(NOT brotli_fetched EQUAL 0)
      message(FATAL_ERROR "Could not fetch Brotli's sources from Debian (tools/windows/debian-source.sh brotli, "
        "its reason above). Configure again once the archive answers, or unpack Brotli's sources (1.0.9 or 1.1.0, "
        "Debian's or a release of Brotli's own) and give their folder: "
        "cmake --preset windows -DKELVARA_BROTLI_SOURCE_DIR=<folder>")
    endif()
  endif()
  set(KELVARA_BROTLI_SOURCE_DIR ${brotli_root} CACHE PATH "Brotli's sources" FORCE)
endif()
set(BROTLI_DISABLE_TESTS ON CACHE BOOL "" FORCE)
set(BROTLI_BUNDLED_MODE ON CACHE BOOL "" FORCE)
# Brotli 1.0.9 (Debian 12's) predates project() versions: without this its project() warns on every configure.
set(CMAKE_POLICY_DEFAULT_CMP0048 NEW)
# Brotli 1.0.9 defines each library twice, shared and -static; 1.1.0 defines brotlicommon, brotlidec and brotlienc
# once, shared unless BUILD_SHARED_LIBS is off (Debian 13's patch adds the -static ones again). Off for Brotli's folder
# only: the program links them in.
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${KELVARA_BROTLI_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/brotli-build EXCLUDE_FROM_ALL)
unset(BUILD_SHARED_LIBS)
add_library(kelvara_brotlidec INTERFACE)
add_library(kelvara_brotlienc INTERFACE)
if(TARGET brotlidec-static)
  # Debian 13's 1.1.0 adds the -static libraries by a patch of its own, without what 1.0.9 says of them: that each
  # needs brotlicommon-static after it. Said here where Brotli does not say it (with Brotli's own plain signature),
  # so the linker finds the shared part on either release.
  foreach(part IN ITEMS brotlidec-static brotlienc-static)
    get_target_property(part_links ${part} LINK_LIBRARIES)
    if(NOT "brotlicommon-static" IN_LIST part_links)
      target_link_libraries(${part} brotlicommon-static)
    endif()
  endforeach()
  target_link_libraries(kelvara_brotlidec INTERFACE brotlidec-static)
  target_link_libraries(kelvara_brotlienc INTERFACE brotlienc-static)
elseif(TARGET brotlidec AND TARGET brotlienc)
  target_link_libraries(kelvara_brotlidec INTERFACE brotlidec)
  target_link_libraries(kelvara_brotlienc INTERFACE brotlienc)
else()
  message(FATAL_ERROR "${KELVARA_BROTLI_SOURCE_DIR} defines neither brotlidec-static (Brotli 1.0) nor brotlidec "
    "(Brotli 1.1): give the sources of one of those releases")
endif()

# ---- The packer runs on the build machine ----
if(CMAKE_CROSSCOMPILING)
  set(KELVARA_PACK_EXECUTABLE "" CACHE FILEPATH "A kelvara-pack built for the build machine (built here when empty)")
  if(KELVARA_PACK_EXECUTABLE)
    add_executable(kelvara-pack IMPORTED)
    set_target_properties(kelvara-pack PROPERTIES IMPORTED_LOCATION ${KELVARA_PACK_EXECUTABLE})
  else()
    # A nested build with the build machine's own compiler and Brotli (tools/pack/CMakeLists.txt).
    include(ExternalProject)
    set(host_pack ${CMAKE_BINARY_DIR}/host-pack/kelvara-pack)
    ExternalProject_Add(kelvara-pack-host
      SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tools/pack
      BINARY_DIR ${CMAKE_BINARY_DIR}/host-pack
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${host_pack})
    add_executable(kelvara-pack IMPORTED)
    set_target_properties(kelvara-pack PROPERTIES IMPORTED_LOCATION ${host_pack})
  endif()
endif()
