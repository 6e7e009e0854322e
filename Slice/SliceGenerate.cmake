# Ice and the generator rule for the Slice units of module N.
#
#   lumendeck_ice                 INTERFACE target: Ice's C++98 run time (libIce) and threads.
#   lumendeck_slice_generate(<out_var> OUTPUT_DIR <dir> [EXPORT_MACRO <m>])
#       adds the slice2cpp rules in the calling folder and returns the generated .cpp files in
#       <out_var>; the headers land in <dir>. A deliverable that carries its own copy of the
#       generated code (instead of linking slice.so) uses this with its own folder and its own
#       EXPORT_MACRO: define <m>_EXPORTS to export the classes, or define <m> empty to keep
#       them hidden. Never define ICE_STATIC_LIBS (it would hide Ice's own classes).
#   lumendeck_slice_compile(<out_var> OUTPUT_DIR <dir> FILES <file.ice>...)
#       the same for Slice files of one deliverable's own (BrowserBridge's module Demo).

find_program(LUMENDECK_SLICE2CPP slice2cpp REQUIRED)
find_library(LUMENDECK_ICE_LIBRARY Ice REQUIRED)
find_path(LUMENDECK_ICE_SLICE_DIR Ice/Identity.ice PATHS /usr/share/ice/slice /usr/share/slice REQUIRED)
find_package(Threads REQUIRED)

if(NOT TARGET lumendeck_ice)
  add_library(lumendeck_ice INTERFACE)
  target_link_libraries(lumendeck_ice INTERFACE ${LUMENDECK_ICE_LIBRARY} Threads::Threads)
endif()

set(LUMENDECK_SLICE_PRX_DIR "${CMAKE_CURRENT_LIST_DIR}/prx" CACHE INTERNAL "Slice/prx")
set(LUMENDECK_SLICE_UNITS IceSessionPing IceSessionLogin IceSessionVideo IceSessionVideoV2
    CACHE INTERNAL "Slice units of module N")

function(lumendeck_slice_generate out_var)
  cmake_parse_arguments(G "" "OUTPUT_DIR;EXPORT_MACRO" "" ${ARGN})
  if(NOT G_EXPORT_MACRO)
    set(G_EXPORT_MACRO LUMENDECK_SLICE_API)
  endif()
  file(MAKE_DIRECTORY "${G_OUTPUT_DIR}")
  set(all_ice "")
  foreach(unit IN LISTS LUMENDECK_SLICE_UNITS)
    list(APPEND all_ice "${LUMENDECK_SLICE_PRX_DIR}/${unit}.ice")
  endforeach()
  set(sources "")
  foreach(unit IN LISTS LUMENDECK_SLICE_UNITS)
    add_custom_command(
      OUTPUT "${G_OUTPUT_DIR}/${unit}.cpp" "${G_OUTPUT_DIR}/${unit}.h"
      COMMAND ${LUMENDECK_SLICE2CPP}
              -I${LUMENDECK_ICE_SLICE_DIR} -I${LUMENDECK_SLICE_PRX_DIR}
              --dll-export ${G_EXPORT_MACRO}
              --output-dir ${G_OUTPUT_DIR}
              ${LUMENDECK_SLICE_PRX_DIR}/${unit}.ice
      DEPENDS ${all_ice} ${LUMENDECK_SLICE2CPP}
      COMMENT "slice2cpp ${unit}.ice"
      VERBATIM)
    list(APPEND sources "${G_OUTPUT_DIR}/${unit}.cpp")
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# lumendeck_slice_compile(<out_var> OUTPUT_DIR <dir> FILES <file.ice>...): slice2cpp rules for
# Slice files that one deliverable keeps to itself (no export macro: with hidden visibility the
# generated classes stay inside it). Returns the generated .cpp files; headers land in <dir>.
function(lumendeck_slice_compile out_var)
  cmake_parse_arguments(G "" "OUTPUT_DIR" "FILES" ${ARGN})
  file(MAKE_DIRECTORY "${G_OUTPUT_DIR}")
  set(sources "")
  foreach(ice IN LISTS G_FILES)
    get_filename_component(unit "${ice}" NAME_WE)
    get_filename_component(ice_dir "${ice}" DIRECTORY)
    add_custom_command(
      OUTPUT "${G_OUTPUT_DIR}/${unit}.cpp" "${G_OUTPUT_DIR}/${unit}.h"
      COMMAND ${LUMENDECK_SLICE2CPP} -I${LUMENDECK_ICE_SLICE_DIR} -I${ice_dir}
              --output-dir ${G_OUTPUT_DIR} ${ice}
      DEPENDS ${ice} ${LUMENDECK_SLICE2CPP}
      COMMENT "slice2cpp ${unit}.ice"
      VERBATIM)
    list(APPEND sources "${G_OUTPUT_DIR}/${unit}.cpp")
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
