# kw_warnings: the warning flags every target of ours is built with. An
# interface target, so a project that adds ours as a subdirectory keeps its own.
add_library(kw_warnings INTERFACE)
target_compile_options(kw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)

# GCC 12 at -O2/-O3 reports -Wrestrict on std::string appends and inserts
# inside libstdc++ (GCC bug 105329, a false positive in inlined char_traits
# copies); nothing in our code overlaps. Silenced for GCC 12 only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kw_warnings INTERFACE -Wno-restrict)
endif()

if(KW_WERROR)
  target_compile_options(kw_warnings INTERFACE -Werror)
endif()
