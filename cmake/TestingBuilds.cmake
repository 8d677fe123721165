# The platform libraries ship without test hooks. For the tests each is built a second time
# from the same sources with HW_TESTING, which compiles in the hooks that its testing header
# declares (<library folder>/testing/<Framework>/HW<Framework>Testing.h). A test build has
# the shipped library's file name and SONAME but lies in build/lib/testing and is never
# installed.
#
# A test program that sets the target property HW_PLATFORM_TESTING links the test builds of
# all the platform libraries (never a mix: one folder holds them, searched first), so the
# bundles and libraries it loads bind to the copies already loaded under those names. Any
# other target, the products among them, links the shipped ones.

# hw_testing_build(<target> ALIAS <name> TESTING <folder> [SOURCES <testing-only sources>])
# Call once <target>, a shared library, is complete (the same folder, after every
# target_link_libraries). Defines <target>_testing with <target>'s sources, include folders,
# links, definitions and output name, plus SOURCES and the testing header's <folder>; and
# the alias <name>, which links one of the two as described above.
function(hw_testing_build target)
  cmake_parse_arguments(T "" "ALIAS;TESTING" "SOURCES" ${ARGN})
  set(link ${target}_link)
  add_library(${link} INTERFACE)
  add_library(${T_ALIAS} ALIAS ${link})
  if(NOT HW_BUILD_TESTS)
    target_link_libraries(${link} INTERFACE ${target})
    return()
  endif()

  set(testing ${target}_testing)
  get_target_property(sources ${target} SOURCES)
  add_library(${testing} SHARED ${sources} ${T_SOURCES})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES
                   INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS OUTPUT_NAME)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${testing} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_compile_definitions(${testing} PRIVATE HW_TESTING)
  target_include_directories(${testing} PUBLIC ${T_TESTING})
  # It links the other test builds, and finds them beside itself.
  set_target_properties(${testing} PROPERTIES HW_PLATFORM_TESTING ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/testing)
  hw_search_path(${testing} "$ORIGIN")

  target_link_libraries(${link} INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:HW_PLATFORM_TESTING>>,${testing},${target}>)
endfunction()
