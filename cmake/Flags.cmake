# Strict warnings and the numeric rules every target shares: no fused multiply-add,
# no fast-math, SSE2 arithmetic (the x86-64 default), never -march=native.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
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
