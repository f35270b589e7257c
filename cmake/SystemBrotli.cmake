# The system's Brotli (Debian's libbrotli-dev) through pkg-config: the interface targets kelvara_brotlidec (the
# program's decoder) and kelvara_brotlienc (the packer's and the tests' encoder). For the whole build on Linux
# and for the packer built alone for the machine of a cross build.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_library(kelvara_brotlidec INTERFACE)
target_link_libraries(kelvara_brotlidec INTERFACE PkgConfig::BROTLI_DEC)
add_library(kelvara_brotlienc INTERFACE)
target_link_libraries(kelvara_brotlienc INTERFACE PkgConfig::BROTLI_ENC)
