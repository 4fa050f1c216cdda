# The hardening Debian builds its packages with (dpkg-buildflags): fortified
# C library calls, a stack protector, position-independent programs and a
# read-only relocation table bound at start. Set here, for every target of the
# tree, so the package gets them from a plain build with no flags passed.
#
# The sanitizer and fuzz builds leave them out: AddressSanitizer replaces the
# fortified calls with its own checks. _FORTIFY_SOURCE needs the optimiser, so
# a Debug build goes without it; it is undefined first because some compilers
# define it themselves, with another level. A level given in CXXFLAGS (as
# dpkg-buildflags gives it) is the packager's and stays.
option(KW_HARDENING "Build with the Debian hardening flags (fortify, stack protector, PIE, RELRO, BIND_NOW)" ON)

set(kw_hardened OFF)
if(KW_HARDENING AND NOT KW_SANITIZE AND NOT KW_FUZZ)
  set(kw_hardened ON)
  add_compile_options(-fstack-protector-strong)
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# kw_static_link(target): links a program wholly statically, when
# KW_STATIC_PROGRAMS asks for it (kw_static_programs: not under the
# sanitizers or the fuzz build). Hardened, it is a static PIE (kw_static_pie),
# which keeps address randomisation: the program relocates itself at start,
# with no dynamic loader and no symbol lookups. The check runs what it links:
# GCC 12 links -static-pie beside -static-libstdc++ into a program that still
# needs libc.so and has no loader to find it.
if(KW_STATIC_PROGRAMS AND NOT KW_SANITIZE AND NOT KW_FUZZ)
  set(kw_static_programs ON)
else()
  set(kw_static_programs OFF)
endif()
set(kw_static_pie OFF)
if(kw_static_programs AND kw_hardened)
  include(CheckCXXSourceRuns)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_runs("#include <string>
    int main(int argc, char**) { return std::string(static_cast<std::size_t>(argc), 'x').size() == 1 ? 0 : 1; }"
    KW_STATIC_PIE_RUNS)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(kw_static_pie ${KW_STATIC_PIE_RUNS})
endif()
function(kw_static_link target)
  if(NOT kw_static_programs)
    return()
  endif()
  if(kw_static_pie)
    # Compiled position-independent as the rest, but linked without CMake's
    # -pie, which would come after ours and make it dynamic again; the
    # runtime's own static options go too, as -static-pie takes in the lot.
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
    get_target_property(options ${target} LINK_OPTIONS)
    if(options)
      list(REMOVE_ITEM options -static-libstdc++ -static-libgcc)
      set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${options})
    endif()
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE -static-pie)
  else()
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
