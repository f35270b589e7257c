# Debian's hardening, as dpkg-buildflags gives it with DEB_BUILD_MAINT_OPTIONS=hardening=+all (Debian 13's dpkg
# has stack clash and branch protection on by default; Debian 12's had them only on request): for everything the
# shipped programs are made of, set once here before any target is made, so that no source can be left out.
# The flags go into the languages' flags rather than onto targets, so the third-party sources compiled into the
# Windows program (Brotli) have them too. On Linux the libraries the program links come from Debian, built so.
# Not in the fuzz build: its sanitizers check memory themselves, and clang's libFuzzer wants none of this.
if(KELVARA_FUZZ OR MSVC)
  return()  # MSVC: /GS (its stack protector), /DYNAMICBASE and /NXCOMPAT are its defaults
endif()
include(CheckCCompilerFlag)

# A canary checked on return in every function with an array or an address taken (stack-protector-strong).
set(kelvara_hardening_flags -fstack-protector-strong)
if(WIN32)
  # mingw-w64: the stack protector alone. Windows probes every large stack frame already (___chkstk_ms), and
  # checked string calls need mingw-w64's own fortified headers and libssp. The same flag on the link (CMake
  # passes a language's flags to the link too) brings the protector's runtime in: GCC's libssp, or mingw-w64's
  # own where its runtime has it. ASLR, 64-bit ASLR and DEP in the executable's header, which binutils also gives
  # by default, said here so that no linker default can take them away (tests/windows/check_exe.py reads them).
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat")
else()
  # printf-style calls with a format that is not a literal refused; the stack grown a page at a time, so that no
  # large frame can jump past the guard page; control flow checked by the processor (x86's CET, arm64's BTI and
  # PAC) where the compiler offers it for the target.
  list(APPEND kelvara_hardening_flags -Wformat -Werror=format-security)
  foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "KELVARA_HAS${flag}" has_flag)
    check_c_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      list(APPEND kelvara_hardening_flags ${flag})
      if(flag STREQUAL "-fcf-protection")
        break()  # x86: the arm64 form after it is not for this target
      endif()
    endif()
  endforeach()
  # Checked string and memory calls where sizes are known; glibc needs the optimiser for it (and warns without).
  add_compile_definitions($<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:_FORTIFY_SOURCE=2>)
  # A position-independent executable, so its address differs at every start.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  # Relocations read-only once resolved, and all of them resolved at start (so the whole table can be).
  foreach(kind IN ITEMS EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " -Wl,-z,relro -Wl,-z,now")
  endforeach()
endif()
list(JOIN kelvara_hardening_flags " " kelvara_hardening_flags)
# The assembler sources too: with -fcf-protection their preprocessor learns (__CET__) to mark them as CET-ready,
# without which the linker would mark the whole program as not.
foreach(language IN ITEMS C CXX ASM)
  string(APPEND CMAKE_${language}_FLAGS " ${kelvara_hardening_flags}")
endforeach()
