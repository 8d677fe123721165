# The products, composed in one place from the targets each folder defines:
#   the component bundle   hw_component_entry (component/) over hw_effect, the engine, the kit
#   the editor bundle      hw_panel_code (editor/panel/) over the graph, inside the component
#   hushwell.lv2           the plug-in binaries and the Turtle generator (hosts/lv2/), the
#                          component bundle and the platform libraries they carry, and the
#                          PipeWire config that makes a sink of it
#   the programs' run-time companions (hosts/cli/, hosts/editor/)
# Paths come from cmake/Layout.cmake. Included after every product folder and before tests/,
# which builds variants of the bundles with the two functions below.

# hw_add_component_bundle(<target> DIR <bundle dir> [IDENTIFIER <id>] [SUBTYPE <code>]
#                         [NAME <name>] [STEREO_SUBTYPE <code>] [SOURCES <extra sources>]
#                         [LINK_OPTIONS <options>])
# The effects built into a bundle at DIR with its Info, by default under the identity of
# cmake/Identity.cmake; the Resources folder is left to the caller. Tests use it for bundles
# with a different identity or a failing allocator. A bundle given another SUBTYPE registers
# the second effect only under a STEREO_SUBTYPE of its own, so that no two bundles register
# one component.
function(hw_add_component_bundle target)
  cmake_parse_arguments(B "" "DIR;IDENTIFIER;SUBTYPE;NAME;STEREO_SUBTYPE" "SOURCES;LINK_OPTIONS"
                        ${ARGN})
  get_target_property(exports hw_component_entry HW_EXPORTS)
  add_library(${target} MODULE ${B_SOURCES})
  target_link_libraries(${target} PRIVATE hw_component_entry)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME hushwell
    LIBRARY_OUTPUT_DIRECTORY "${B_DIR}/Contents/Linux"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    )
  hw_platform_search_path(${target} INSTALLED_IN "${HW_COMPONENT_INSTALL_DIR}/Contents/Linux"
                          BUILT_IN "${B_DIR}/Contents/Linux")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}" ${B_LINK_OPTIONS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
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
  if(DEFINED B_STEREO_SUBTYPE)
    set(HW_STEREO_SUBTYPE "${B_STEREO_SUBTYPE}")
  elseif(DEFINED B_SUBTYPE)
    unset(HW_STEREO_SUBTYPE)
  endif()
  set(HW_MORE_COMPONENTS "")
  if(DEFINED HW_STEREO_SUBTYPE)
    string(CONCAT HW_MORE_COMPONENTS
      "AudioComponentCount = 2\n"
      "AudioComponentSubType.2 = ${HW_STEREO_SUBTYPE}\n"
      "AudioComponentName.2 = ${HW_STEREO_NAME}\n"
      "AudioComponentFactoryFunction.2 = hushwellStereoFactory\n"
      "ComponentEntryPoint.2 = hushwellStereoEntry\n")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/resources/hushwell.info.in "${B_DIR}/Contents/Info" @ONLY)
endfunction()

# hw_add_panel_bundle(<target> DIR <bundle dir> IDENTIFIER <id> [PRODUCT_PAGE <address>])
# The panel built into a bundle at DIR, with its Info and its interface resource. Tests use it
# for copies with another product page.
function(hw_add_panel_bundle target)
  cmake_parse_arguments(B "" "DIR;IDENTIFIER;PRODUCT_PAGE" "" ${ARGN})
  get_target_property(exports hw_panel_code HW_EXPORTS)
  add_library(${target} MODULE)
  target_link_libraries(${target} PRIVATE hw_panel_code)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME HushwellPanel
    LIBRARY_OUTPUT_DIRECTORY "${B_DIR}/Contents/Linux"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    )
  hw_platform_search_path(${target} INSTALLED_IN "${HW_PANEL_INSTALL_DIR}/Contents/Linux"
                          BUILT_IN "${B_DIR}/Contents/Linux")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT HW_SANITIZE)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  set(HW_PANEL_IDENTIFIER ${B_IDENTIFIER})
  if(B_PRODUCT_PAGE)
    set(HW_PANEL_PRODUCT_PAGE_LINE "HWProductPageURL = ${B_PRODUCT_PAGE}")
  else()
    set(HW_PANEL_PRODUCT_PAGE_LINE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/resources/HushwellPanel.info.in "${B_DIR}/Contents/Info" @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/CocoaView.xml
                 "${B_DIR}/Contents/Resources/CocoaView.xml" COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/StereoView.xml
                 "${B_DIR}/Contents/Resources/StereoView.xml" COPYONLY)
  # The picture of the decorative image view.
  configure_file(${HW_ARROWGLASS_PNG} "${B_DIR}/Contents/Resources/arrowGlass.png" COPYONLY)
endfunction()

# --- The component bundle -----------------------------------------------------------------
#   hushwell.component/Contents/Info
#   hushwell.component/Contents/Linux/hushwell.so        (exports hushwellFactory, hushwellEntry)
#   hushwell.component/Contents/Resources/...            (the files of HW_RESOURCE_FILES)
#   hushwell.component/Contents/Resources/HushwellPanel.bundle/
hw_add_component_bundle(hushwell_component DIR "${HW_COMPONENT_BUNDLE_DIR}")

# Resources: every listed file is copied into Contents/Resources on each build. More are added
# with set_property(TARGET hushwell_resources APPEND PROPERTY HW_RESOURCE_FILES <file>).
add_custom_target(hushwell_resources ALL
  COMMAND ${CMAKE_COMMAND}
    "-DFILES=$<JOIN:$<TARGET_PROPERTY:hushwell_resources,HW_RESOURCE_FILES>,|>"
    "-DDEST=${HW_COMPONENT_BUNDLE_DIR}/Contents/Resources"
    -P ${CMAKE_CURRENT_LIST_DIR}/copy_resources.cmake
  COMMENT "Copying the component's resources"
  VERBATIM)
set_property(TARGET hushwell_resources APPEND PROPERTY HW_RESOURCE_FILES ${HW_ARROWGLASS_PNG})
add_dependencies(hushwell_component hushwell_resources)

install(TARGETS hushwell_component LIBRARY DESTINATION "${HW_COMPONENT_INSTALL_DIR}/Contents/Linux")
install(FILES "${HW_COMPONENT_BUNDLE_DIR}/Contents/Info" DESTINATION "${HW_COMPONENT_INSTALL_DIR}/Contents")
install(DIRECTORY "${HW_COMPONENT_BUNDLE_DIR}/Contents/Resources" DESTINATION "${HW_COMPONENT_INSTALL_DIR}/Contents")

# --- The editor bundle, in the component's resources --------------------------------------
set(HW_PRODUCT_PAGE_URL "" CACHE STRING
    "The product's web page that the editor's link opens (http or https); empty hides the link")
hw_add_panel_bundle(hushwell_panel
  DIR "${HW_PANEL_BUNDLE_DIR}"
  IDENTIFIER ${HW_PANEL_BUNDLE_IDENTIFIER}
  PRODUCT_PAGE "${HW_PRODUCT_PAGE_URL}")
add_dependencies(hushwell_component hushwell_panel)
install(TARGETS hushwell_panel LIBRARY DESTINATION "${HW_PANEL_INSTALL_DIR}/Contents/Linux")

# --- hushwell.lv2 ---------------------------------------------------------------------------
# The bundle is self-contained: the component (with its editor) and the platform libraries
# lie inside it, so a copy in ~/.lv2 works as well. Every build refreshes them and the Turtle.
set(hw_lv2_component "${HW_LV2_BUNDLE}/hushwell.component") # kComponentFolder in PortLayout.h
add_custom_target(hushwell_lv2_bundle ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${HW_COMPONENT_BUNDLE_DIR}" "${hw_lv2_component}"
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:hw_corefoundation> $<TARGET_FILE:hw_audiotoolbox>
          $<TARGET_FILE:hw_appkit> $<TARGET_FILE:hw_appkit_window> "${HW_LV2_BUNDLE}"
  COMMAND hushwell_lv2_turtle "${hw_lv2_component}" "${HW_LV2_BUNDLE}"
          $<TARGET_FILE_NAME:hushwell_lv2> $<TARGET_FILE_NAME:hushwell_lv2_ui>
  COMMENT "Assembling hushwell.lv2"
  VERBATIM)
add_dependencies(hushwell_lv2_bundle hushwell_lv2 hushwell_lv2_ui hushwell_lv2_display
                 hushwell_lv2_turtle hushwell_component hushwell_resources hushwell_panel)
install(DIRECTORY "${HW_LV2_BUNDLE}" DESTINATION "${HW_LV2_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)

# The sink PipeWire makes of hushwell.lv2 with no program of ours: a config fragment.
configure_file(${PROJECT_SOURCE_DIR}/resources/pipewire/hushwell-sink.conf "${HW_PIPEWIRE_CONF}"
               COPYONLY)
install(FILES "${HW_PIPEWIRE_CONF}" DESTINATION "${HW_PIPEWIRE_CONF_INSTALL_DIR}")

# --- What the programs load at run time ------------------------------------------------------
# `hushwell` opens the component, loads the graph library for `graph` and runs the editor
# program for `edit` and the live program for `live`: a build of the program builds them all.
add_dependencies(hushwell hushwell_component hushwell_graph hushwell_editor hushwell_live)
# The live program loads its window library when it shows the editor.
add_dependencies(hushwell_live hushwell_component hushwell_live_window)
