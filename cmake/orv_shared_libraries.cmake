# Shared libraries of the program folder. As on Windows, a module exports only what it
# declares: everything is compiled with hidden visibility and made public on purpose.
#
# Platform areas (orv_add_platform_library) are one instance per process: every module of a
# process links the same liborv_<area>.so, so they share its handle table, windows, queues,
# display connection and thread table. A public header exports what it declares by enclosing
# its declarations, after its #includes, in
#     #pragma GCC visibility push(default)
#     ...
#     #pragma GCC visibility pop
# Configuring fails when a header of the area lacks that region; a declaration outside it
# stays hidden, so a caller in another module fails to link.
#
# Product libraries and stand-ins for outside libraries (orv_add_shared_library) export
# exactly the names in their export list, which a test compares with `nm -D`. Static product
# code linked into them stays private to them (own state, no interposition of own calls).

set(ORV_SHARED_LIBRARIES_DIR ${CMAKE_CURRENT_LIST_DIR})

# Every header under `dir` must open and close the export region.
function(orv_check_export_regions target dir)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(missing)
  foreach(header IN LISTS headers)
    file(STRINGS ${header} opened REGEX "^#pragma GCC visibility push\\(default\\)")
    file(STRINGS ${header} closed REGEX "^#pragma GCC visibility pop")
    list(LENGTH opened opened_count)
    list(LENGTH closed closed_count)
    if(opened_count EQUAL 0 OR NOT opened_count EQUAL closed_count)
      file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${header})
      list(APPEND missing "  ${shown}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n" missing_text)
    message(FATAL_ERROR "${target}: public headers without the export region "
      "(\"#pragma GCC visibility push(default)\" after the #includes, "
      "\"#pragma GCC visibility pop\" at the end):\n${missing_text}")
  endif()
endfunction()

# orv_add_platform_library(<target> SOURCES <files...> INCLUDE <public include dir>
#                          [PRIVATE_INCLUDE <dirs...>] [LIBS <targets...>] [PRIVATE_LIBS <targets...>])
# Builds lib<target>.so into the program folder. LIBS are public (their headers are part
# of this area's), PRIVATE_LIBS stay inside (system libraries such as cairo or X11).
function(orv_add_platform_library target)
  cmake_parse_arguments(ARG "" "INCLUDE" "SOURCES;PRIVATE_INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_INCLUDE)
    message(FATAL_ERROR "orv_add_platform_library(${target}): SOURCES and INCLUDE are required")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY ORV_PLATFORM_LIBRARIES ${target})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ORV_PROGRAM_DIR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${target} PUBLIC ${ARG_INCLUDE})
  if(ARG_PRIVATE_INCLUDE)
    target_include_directories(${target} PRIVATE ${ARG_PRIVATE_INCLUDE})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set(version_script ${ORV_SHARED_LIBRARIES_DIR}/platform_library.version)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${version_script}
    -Wl,--exclude-libs,ALL
    -Wl,--no-undefined)
  orv_check_export_regions(${target} ${ARG_INCLUDE})
endfunction()

# orv_add_shared_library(<target> OUTPUT_NAME <name> SOURCES <files...> EXPORTS <list file>
#                        [INCLUDE <dir>] [LIBS <targets...>] [PRIVATE_LIBS <targets...>]
#                        [OUTPUT_DIR <dir>])
# A product library or outside-library stand-in: lib<name>.so in the program folder (or
# OUTPUT_DIR), loaded by "<name>.dll" or linked by its target. The export list has one name
# a line, as `nm -D -C` shows it: a C name (GetOrvIDClient) or a whole C++ name
# (COrvIDClient::Release(), typeinfo for COrvIDClient); '#' starts a comment. The source
# marks the same declarations with ORV_DLL_EXPORT (win/dll_export.h). The test
# <name>.ExportsExactlyItsList checks the built library against the list.
function(orv_add_shared_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;EXPORTS;INCLUDE;OUTPUT_DIR" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_OUTPUT_NAME OR NOT ARG_SOURCES OR NOT ARG_EXPORTS)
    message(FATAL_ERROR "orv_add_shared_library(${target}): OUTPUT_NAME, SOURCES and EXPORTS are required")
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${ORV_PROGRAM_DIR})
  endif()
  get_filename_component(export_list ${ARG_EXPORTS} ABSOLUTE)
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  orv_write_version_script(${export_list} ${version_script})

  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  if(NOT ARG_OUTPUT_DIR STREQUAL ORV_PROGRAM_DIR)
    # Outside the program folder it still finds the platform libraries there.
    set_target_properties(${target} PROPERTIES BUILD_RPATH "${ORV_PROGRAM_DIR}")
  endif()
  if(ARG_INCLUDE)
    target_include_directories(${target} PUBLIC ${ARG_INCLUDE})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${version_script}
    -Wl,--exclude-libs,ALL
    -Wl,-Bsymbolic-functions
    -Wl,--no-undefined)

  add_test(NAME ${ARG_OUTPUT_NAME}.ExportsExactlyItsList
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DEXPORTS=${export_list}
            -DNM=${CMAKE_NM} -P ${ORV_SHARED_LIBRARIES_DIR}/check_exports.cmake)
endfunction()

# The linker's version script for an export list: the listed names global, all else local.
function(orv_write_version_script export_list version_script)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${export_list})
  orv_read_export_list(${export_list} names)
  set(c_names)
  set(cxx_names)
  foreach(name IN LISTS names)
    if(name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      string(APPEND c_names "    ${name};\n")
    else()
      string(APPEND cxx_names "      \"${name}\";\n")
    endif()
  endforeach()
  set(text "{\n  global:\n${c_names}")
  if(cxx_names)
    string(APPEND text "    extern \"C++\" {\n${cxx_names}    };\n")
  endif()
  string(APPEND text "  local: *;\n};\n")
  file(GENERATE OUTPUT ${version_script} CONTENT "${text}")
endfunction()

# The names of an export list: one a line, blank lines and '#' comments left out.
function(orv_read_export_list export_list out)
  file(STRINGS ${export_list} lines)
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND names "${line}")
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# PlatformLibraries.ExportEachNameOnce: every process loads all platform areas, so a
# function defined by two of them would be bound to whichever the loader meets first.
# Added once every folder has declared its areas.
function(orv_add_platform_exports_check)
  get_property(targets GLOBAL PROPERTY ORV_PLATFORM_LIBRARIES)
  set(files)
  foreach(target IN LISTS targets)
    string(APPEND files "$<TARGET_FILE:${target}>|")
  endforeach()
  add_test(NAME PlatformLibraries.ExportEachNameOnce
    COMMAND ${CMAKE_COMMAND} "-DLIBRARIES=${files}" -DNM=${CMAKE_NM}
            -P ${ORV_SHARED_LIBRARIES_DIR}/check_exports_once.cmake)
endfunction()
if(NOT CMAKE_SCRIPT_MODE_FILE)
  get_property(orv_exports_check_deferred GLOBAL PROPERTY ORV_PLATFORM_EXPORTS_CHECK_DEFERRED)
  if(NOT orv_exports_check_deferred)
    set_property(GLOBAL PROPERTY ORV_PLATFORM_EXPORTS_CHECK_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orv_add_platform_exports_check)
  endif()
endif()
