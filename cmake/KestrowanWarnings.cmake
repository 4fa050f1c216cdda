# kw_warnings: the warning flags every target of ours is built with. An
# interface target, so a project that adds ours as a subdirectory keeps its own.
add_library(kw_warnings INTERFACE)
set(kw_warning_flags
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)

# GCC 12 at -O2/-O3 reports -Wrestrict on std::string appends and inserts
# inside libstdc++ (GCC bug 105329, a false positive in inlined char_traits
# copies); nothing in our code overlaps. Silenced for GCC 12 only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND kw_warning_flags -Wno-restrict)
endif()

if(KW_WERROR)
  list(APPEND kw_warning_flags -Werror)
endif()

target_compile_options(kw_warnings INTERFACE ${kw_warning_flags})
# A GCC Release build is optimised across files (CMakeLists.txt): the
# compiler runs again at the link, and warns there too. There GCC 12 also
# reports -Wstringop-overflow and -Wstringop-overread on the copies inside
# std::string's operator+ once they are inlined across files, sizes no
# string of ours has; each file's compile still checks both.
set(kw_link_warning_flags ${kw_warning_flags})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND kw_link_warning_flags -Wno-stringop-overflow -Wno-stringop-overread)
endif()
target_link_options(kw_warnings INTERFACE ${kw_link_warning_flags})
