# What the Windows build takes from outside, with no pkg-config to ask: Brotli and GoogleTest built from
# their sources with the target's compiler, and the packer built for the machine that runs the build.

# MSVC: the C++ runtime linked in, so the program needs no redistributable beside it.
set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")

# ---- Brotli: the decoder for the program, the encoder for the tests' fixture tables (and the packer
# when it is built for Windows itself) ----
set(KELVARA_BROTLI_SOURCE_DIR "" CACHE PATH "Brotli's sources (a release's root, holding c/ and CMakeLists.txt)")
if(NOT KELVARA_BROTLI_SOURCE_DIR)
  if(CMAKE_HOST_WIN32 OR NOT EXISTS /usr/bin/apt-get)
    message(FATAL_ERROR "Give Brotli's sources with -DKELVARA_BROTLI_SOURCE_DIR=<folder> (README, Windows)")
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
      message(FATAL_ERROR "Could not fetch Brotli's sources (tools/windows/debian-source.sh brotli)")
    endif()
  endif()
  set(KELVARA_BROTLI_SOURCE_DIR ${brotli_root} CACHE PATH "Brotli's sources" FORCE)
endif()
set(BROTLI_DISABLE_TESTS ON CACHE BOOL "" FORCE)
set(BROTLI_BUNDLED_MODE ON CACHE BOOL "" FORCE)
# Brotli 1.0.9 predates project() versions: without this its project() warns on every configure.
set(CMAKE_POLICY_DEFAULT_CMP0048 NEW)
add_subdirectory(${KELVARA_BROTLI_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/brotli-build EXCLUDE_FROM_ALL)
add_library(kelvara_brotlidec INTERFACE)
target_link_libraries(kelvara_brotlidec INTERFACE brotlidec-static)
add_library(kelvara_brotlienc INTERFACE)
target_link_libraries(kelvara_brotlienc INTERFACE brotlienc-static)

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
