# Who the component is, written once: the configured header hushwell_Identity.h hands these
# values to the code, and the bundle's Info is written from the same ones.
set(HW_BUNDLE_IDENTIFIER com.tarvo.audiounit.hushwell)
set(HW_COMPONENT_TYPE aufx)
set(HW_COMPONENT_SUBTYPE hshw)
set(HW_COMPONENT_MANUFACTURER Trvo)
set(HW_COMPONENT_NAME "Tarvo: hushwell")
set(HW_VERSION_STRING ${PROJECT_VERSION})
# The second effect in the same bundle: its own subtype and name, the rest as the first's.
set(HW_STEREO_SUBTYPE hwst)
set(HW_STEREO_NAME "Tarvo: hushwell Stereo")
# The editor bundle's own identifier, inside the component's resources.
set(HW_PANEL_BUNDLE_IDENTIFIER com.tarvo.audiounit.HushwellPanel)
# The Audio Unit convention: major version in the upper 16 bits, minor and revision in the
# two lower bytes, written as eight hexadecimal digits.
math(EXPR hw_version
     "(${PROJECT_VERSION_MAJOR} << 16) | (${PROJECT_VERSION_MINOR} << 8) | ${PROJECT_VERSION_PATCH}"
     OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${hw_version}" 2 -1 hw_version)
string(LENGTH "${hw_version}" hw_digits)
while(hw_digits LESS 8)
  string(PREPEND hw_version 0)
  math(EXPR hw_digits "${hw_digits} + 1")
endwhile()
set(HW_COMPONENT_VERSION 0x${hw_version})

configure_file(${PROJECT_SOURCE_DIR}/resources/hushwell_Identity.h.in
               ${PROJECT_BINARY_DIR}/identity/hushwell_Identity.h @ONLY)
add_library(hw_identity INTERFACE)
add_library(hw::identity ALIAS hw_identity)
target_include_directories(hw_identity INTERFACE ${PROJECT_BINARY_DIR}/identity)

# Which build this is, for `hushwell --version` and the manual pages: the source revision
# when the tree is a git checkout at configure time, the build type, and the source's date
# (SOURCE_DATE_EPOCH when a package build sets it, else the last commit's). Fixed at configure
# time, so that building the same tree twice gives the same program. A header of its own, so
# that a new revision rebuilds only what prints it.
find_package(Git QUIET)
set(HW_SOURCE_REVISION "")
set(HW_SOURCE_DATE "")
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" describe --always --dirty --abbrev=12
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE HW_SOURCE_REVISION
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cs
                  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE HW_SOURCE_DATE
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP HW_SOURCE_DATE "%Y-%m-%d" UTC)
endif()
set(HW_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
configure_file(${PROJECT_SOURCE_DIR}/resources/hushwell_Build.h.in
               ${PROJECT_BINARY_DIR}/identity/hushwell_Build.h @ONLY)
