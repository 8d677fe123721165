# The component bundle, laid out as the platform expects:
#   hushwell.component/Contents/Info
#   hushwell.component/Contents/Linux/hushwell.so        (exports hushwellFactory, hushwellEntry)
#   hushwell.component/Contents/Resources/...            (the files of HW_RESOURCE_FILES)
#   hushwell.component/Contents/Resources/HushwellPanel.bundle/
# in the build tree under <build>/<libdir>/hushwell/ and, once installed, <prefix>/<libdir>/hushwell/.
# Other parts add resources with
#   set_property(TARGET hushwell_resources APPEND PROPERTY HW_RESOURCE_FILES <file>)
# (and add_dependencies(hushwell_resources <target>) when a target makes the file).

set(HW_COMPONENT_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/hushwell/hushwell.component"
    CACHE INTERNAL "The component bundle below the install prefix")
# The build tree is laid out as the installation is.
set(HW_COMPONENT_BUNDLE_DIR "${CMAKE_BINARY_DIR}/${HW_COMPONENT_INSTALL_DIR}"
    CACHE INTERNAL "The component bundle in the build tree")
# Read by hw_add_component_bundle wherever it is called from.
set(HW_COMPONENT_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/hushwell.exports CACHE INTERNAL "")
set(HW_COMPONENT_ENTRY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/hushwell_Entry.cpp CACHE INTERNAL "")

# hw_add_component_bundle(<target> DIR <bundle dir> [IDENTIFIER <id>] [SUBTYPE <code>]
#                         [NAME <name>] [SOURCES <extra sources>] [LINK_OPTIONS <options>])
# The effect built into a bundle at DIR with its Info, by default under the identity of
# cmake/Identity.cmake; the Resources folder is left to the caller. Tests use it for bundles
# with a different identity or a failing allocator.
function(hw_add_component_bundle target)
  cmake_parse_arguments(B "" "DIR;IDENTIFIER;SUBTYPE;NAME" "SOURCES;LINK_OPTIONS" ${ARGN})
  add_library(${target} MODULE ${HW_COMPONENT_ENTRY_SOURCE} ${B_SOURCES})
  target_link_libraries(${target} PRIVATE hw_effect hw_engine hw::kit hw::audiotoolbox hw::corefoundation)
  file(RELATIVE_PATH to_lib "${B_DIR}/Contents/Linux" "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME hushwell
    LIBRARY_OUTPUT_DIRECTORY "${B_DIR}/Contents/Linux"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    )
  # Installed, the platform libraries sit in <libdir>, four folders up.
  hw_search_path(${target} "$ORIGIN/../../../.." BUILT_AT "$ORIGIN/${to_lib}")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${HW_COMPONENT_EXPORTS}" ${B_LINK_OPTIONS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${HW_COMPONENT_EXPORTS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT HW_SANITIZE)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  if(DEFINED B_IDENTIFIER)
    set(HW_BUNDLE_IDENTIFIER "${B_IDENTIFIER}")
  endif()
  if(DEFINED B_SUBTYPE)
    set(HW_COMPONENT_SUBTYPE "${B_SUBTYPE}")
  endif()
  if(DEFINED B_NAME)
    set(HW_COMPONENT_NAME "${B_NAME}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/resources/hushwell.info.in "${B_DIR}/Contents/Info" @ONLY)
endfunction()

hw_add_component_bundle(hushwell_component DIR "${HW_COMPONENT_BUNDLE_DIR}")

# Resources: every listed file is copied into Contents/Resources on each build.
set(HW_PANEL_IN_COMPONENT "Contents/Resources/HushwellPanel.bundle"
    CACHE INTERNAL "The editor bundle's place inside the component bundle")
set(HW_PANEL_BUNDLE_DIR "${HW_COMPONENT_BUNDLE_DIR}/${HW_PANEL_IN_COMPONENT}"
    CACHE INTERNAL "The editor bundle inside the component's resources")
add_custom_target(hushwell_resources ALL
  COMMAND ${CMAKE_COMMAND}
    "-DFILES=$<JOIN:$<TARGET_PROPERTY:hushwell_resources,HW_RESOURCE_FILES>,|>"
    "-DDEST=${HW_COMPONENT_BUNDLE_DIR}/Contents/Resources"
    -P ${CMAKE_CURRENT_LIST_DIR}/copy_resources.cmake
  COMMENT "Copying the component's resources"
  VERBATIM)
set_property(TARGET hushwell_resources APPEND PROPERTY HW_RESOURCE_FILES ${HW_ARROWGLASS_PNG})
add_dependencies(hushwell_component hushwell_resources)
# The editor bundle is built into that place by editor/panel.

install(TARGETS hushwell_component LIBRARY DESTINATION "${HW_COMPONENT_INSTALL_DIR}/Contents/Linux")
install(FILES "${HW_COMPONENT_BUNDLE_DIR}/Contents/Info" DESTINATION "${HW_COMPONENT_INSTALL_DIR}/Contents")
install(DIRECTORY "${HW_COMPONENT_BUNDLE_DIR}/Contents/Resources" DESTINATION "${HW_COMPONENT_INSTALL_DIR}/Contents")
