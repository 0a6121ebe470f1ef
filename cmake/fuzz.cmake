# Fuzz targets. vtd_fuzz_target(<name> SOURCES <files> LIBS <libraries> CORPUS <folder>
# [DICT <file>] [SECONDS <n>]) adds a libFuzzer program and lists it, with its seed corpus,
# its dictionary and its own run time, in ${CMAKE_BINARY_DIR}/fuzz-targets.txt
# ("name<TAB>program<TAB>corpus<TAB>seconds<TAB>dict" per line, seconds 0 for the run's
# default, dict possibly empty), which
# scripts/fuzz.sh reads; the target fuzz_targets builds them all and nothing else.
add_custom_target(fuzz_targets)
set_property(GLOBAL PROPERTY VTD_FUZZ_LIST "")

function(vtd_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;DICT;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 0)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  set_property(GLOBAL APPEND PROPERTY VTD_FUZZ_LIST "${name}\t$<TARGET_FILE:${name}>\t${F_CORPUS}\t${F_SECONDS}\t${F_DICT}")
endfunction()

function(vtd_fuzz_targets_done)
  get_property(list GLOBAL PROPERTY VTD_FUZZ_LIST)
  string(REPLACE ";" "\n" lines "${list}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${lines}\n")
endfunction()
