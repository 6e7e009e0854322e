# Helpers that lay out every deliverable in the staged install tree.
#
# Install root (relative folders):
#   private/DadiveR3/core                     plug-in manager
#   private/Codec/LumenDeck                   BridgeHost (+ config, log, www, www-gzip)
#   private/Codec/LumenDeck/BrowserBridge     BrowserBridge.so
#   private/Codec/StreamCodec/MediaPipeline   MediaPipeline.so, MediaPipelineOpenCv.so
#   private/Codec/StreamCodec/StreamAdapter/X X.so (stream sources)
#   private/Codec/FileCodec/MediaFileKit      MediaFileKit.so
#   private/Codec/Test                        SourceProcessHost, PipelineProbe
#   private/Codec/Slice                       slice.so
#   .                                         Installer (beside its install script)

set(LUMENDECK_SLICE_DIR "private/Codec/Slice")
set(LUMENDECK_PLUGIN_VERSION_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/plugin.map")

# $ORIGIN-relative rpath from install folder `dest` to the Slice folder.
function(lumendeck_rpath_to_slice dest out_var)
  file(RELATIVE_PATH rel "/root/${dest}" "/root/${LUMENDECK_SLICE_DIR}")
  set(${out_var} "$ORIGIN/${rel}" PARENT_SCOPE)
endfunction()

# lumendeck_add_plugin(<name> DESTINATION <folder> SOURCES ... [LIBS ...] [VERSION_SCRIPT f]
#                      [TEST_ONLY])
# Builds <name>.so (no "lib" prefix, SONAME = file name) with the module glue, hidden
# symbols and a version script that exports only the plug-in entry points. A TEST_ONLY
# plug-in is installed only into the test stage (see lumendeck_install_test).
function(lumendeck_add_plugin name)
  cmake_parse_arguments(P "TEST_ONLY" "DESTINATION;VERSION_SCRIPT;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT P_OUTPUT_NAME)
    set(P_OUTPUT_NAME ${name})
  endif()
  if(NOT P_VERSION_SCRIPT)
    set(P_VERSION_SCRIPT ${LUMENDECK_PLUGIN_VERSION_SCRIPT})
  endif()
  add_library(${name} SHARED ${P_SOURCES})
  target_link_libraries(${name} PRIVATE lumendeck_glue lumendeck_foundation ${P_LIBS})
  lumendeck_rpath_to_slice("${P_DESTINATION}" rpath)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME ${P_OUTPUT_NAME}
    NO_SONAME ON
    INSTALL_RPATH "${rpath}"
    BUILD_RPATH "${rpath}"
    LUMENDECK_DESTINATION "${P_DESTINATION}")
  target_link_options(${name} PRIVATE
    "-Wl,-soname,${P_OUTPUT_NAME}.so"
    "-Wl,--version-script=${P_VERSION_SCRIPT}"
    "-Wl,--no-undefined")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${P_VERSION_SCRIPT})
  if(P_TEST_ONLY)
    lumendeck_install_test(TARGETS ${name} LIBRARY DESTINATION ${P_DESTINATION})
  else()
    install(TARGETS ${name} LIBRARY DESTINATION ${P_DESTINATION})
  endif()
endfunction()

# lumendeck_install_test(<arguments of install()>): installs into the "test" component only.
# `cmake --install build` (what ships) leaves it out; the test stage adds it:
#   cmake --install build --prefix build/test-stage
#   cmake --install build --prefix build/test-stage --component test
# (scripts/test.sh does both). Tests run against the test stage, never the shipped tree.
function(lumendeck_install_test)
  install(${ARGN} COMPONENT test EXCLUDE_FROM_ALL)
endfunction()

# lumendeck_add_program(<name> DESTINATION <folder> SOURCES ... [LIBS ...])
# A host program: no module glue of its own (its module handle is null).
function(lumendeck_add_program name)
  cmake_parse_arguments(P "" "DESTINATION" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE lumendeck_host_glue lumendeck_foundation ${P_LIBS})
  lumendeck_rpath_to_slice("${P_DESTINATION}" rpath)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "${rpath}" BUILD_RPATH "${rpath}")
  install(TARGETS ${name} RUNTIME DESTINATION ${P_DESTINATION})
endfunction()

# The staged tree the tests run against: what ships plus the test component.
set(LUMENDECK_STAGE "${CMAKE_BINARY_DIR}/test-stage")
