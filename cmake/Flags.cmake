# Strict warnings and the numeric rules every target shares: no fused multiply-add,
# no fast-math, SSE2 arithmetic (the x86-64 default), never -march=native.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
# CI builds with warnings as errors (GCC and Clang); a local build only reports them.
option(HW_WERROR "Treat warnings as errors" OFF)
if(HW_WERROR)
  add_compile_options(-Werror)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
if(HW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(HW_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Every bundle and host finds the platform libraries beside itself or in the install prefix.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# hw_search_path(<target> <path> [BUILT_AT <path in the build tree>]): the product binary's
# library search path. Where the build tree holds it as the installation does, it gets that
# one path in both: the build tree's own would carry room for the install step's rewrite,
# an empty entry, which the loader reads as the current folder.
function(hw_search_path target path)
  cmake_parse_arguments(S "" "BUILT_AT" "" ${ARGN})
  if(NOT DEFINED S_BUILT_AT)
    set(S_BUILT_AT "${path}")
  endif()
  string(REGEX REPLACE "/+$" "" S_BUILT_AT "${S_BUILT_AT}")
  if(S_BUILT_AT STREQUAL path)
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${path}")
  else()
    set_target_properties(${target} PROPERTIES BUILD_RPATH "${S_BUILT_AT}" INSTALL_RPATH "${path}")
  endif()
endfunction()
