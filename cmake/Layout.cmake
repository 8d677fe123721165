# Where each product lies, below the install prefix and in the build tree, which is laid out
# as the installation is. Set once here, before any folder, so that every folder reads the
# same paths and none depends on another's having run first.
set(HW_LIBRARY_DIR "${CMAKE_INSTALL_LIBDIR}/hushwell")
# The platform libraries are private to the tool (no headers, no stable interface), so they
# are installed beside the component rather than among the system's libraries.
set(HW_PLATFORM_LIBRARY_DIR "${HW_LIBRARY_DIR}")
set(HW_PLATFORM_BUILD_DIR "${CMAKE_BINARY_DIR}/${HW_PLATFORM_LIBRARY_DIR}")
set(HW_COMPONENT_INSTALL_DIR "${HW_LIBRARY_DIR}/hushwell.component")
set(HW_COMPONENT_BUNDLE_DIR "${CMAKE_BINARY_DIR}/${HW_COMPONENT_INSTALL_DIR}")
set(HW_PANEL_IN_COMPONENT "Contents/Resources/HushwellPanel.bundle")
set(HW_PANEL_INSTALL_DIR "${HW_COMPONENT_INSTALL_DIR}/${HW_PANEL_IN_COMPONENT}")
set(HW_PANEL_BUNDLE_DIR "${HW_COMPONENT_BUNDLE_DIR}/${HW_PANEL_IN_COMPONENT}")
# `graph` draws through a library loaded only for that command, beside the component.
set(HW_GRAPH_LIBRARY_DIR "${HW_LIBRARY_DIR}")
# The window program behind `hushwell edit`.
set(HW_EDITOR_INSTALL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/hushwell")
# The live program behind `hushwell live`, beside the editor's, and its window library,
# loaded only when it shows the editor.
set(HW_LIVE_INSTALL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/hushwell")
set(HW_LIVE_WINDOW_LIBRARY_DIR "${HW_LIBRARY_DIR}")
# hushwell.lv2: LV2_PATH=<build>/lv2 holds only this bundle; installed in <libdir>/lv2, which
# is <prefix>/lib/lv2 and, for the prefix /usr on Debian, /usr/lib/<multiarch>/lv2: both are
# on the search path Debian's LV2 hosts use when LV2_PATH is not set.
set(HW_LV2_DIR "${CMAKE_BINARY_DIR}/lv2")
set(HW_LV2_BUNDLE "${HW_LV2_DIR}/hushwell.lv2")
set(HW_LV2_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/lv2")
# The PipeWire filter-chain example that loads hushwell.lv2 as a sink, for users to copy.
set(HW_PIPEWIRE_CONF_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/hushwell/pipewire")
set(HW_PIPEWIRE_CONF "${CMAKE_BINARY_DIR}/${HW_PIPEWIRE_CONF_INSTALL_DIR}/hushwell-sink.conf")

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# hw_platform_library(<target>): a shipped platform library, built where it is installed.
function(hw_platform_library target)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${HW_PLATFORM_BUILD_DIR}")
  install(TARGETS ${target} LIBRARY DESTINATION "${HW_PLATFORM_LIBRARY_DIR}")
endfunction()

# hw_platform_search_path(<target> INSTALLED_IN <folder below the prefix> BUILT_IN <folder>)
# The search path of a product binary that links the platform libraries, from where it is
# installed and from where the build tree holds it: the same path for the products, which
# the build tree lays out as installed, another for the tests' copies of the bundles.
function(hw_platform_search_path target)
  cmake_parse_arguments(P "" "INSTALLED_IN;BUILT_IN" "" ${ARGN})
  file(RELATIVE_PATH installed "/prefix/${P_INSTALLED_IN}" "/prefix/${HW_PLATFORM_LIBRARY_DIR}")
  file(RELATIVE_PATH built "${P_BUILT_IN}" "${HW_PLATFORM_BUILD_DIR}")
  string(REGEX REPLACE "/+$" "" installed "$ORIGIN/${installed}")
  hw_search_path(${target} "${installed}" BUILT_AT "$ORIGIN/${built}")
endfunction()
