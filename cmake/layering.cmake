# Include roots that make the layering a build rule.
#
# Engine code includes another folder's header by its folder: "keyword/store.h",
# "base/messages.h". The source root is on no include path. Instead every library gets a
# root of its own, a folder in the build tree that holds one symbolic link, named like the
# library's folder, to that folder; the root is a PUBLIC include directory of the library.
# So a file sees "keyword/..." only when its library links vtd_keyword, and an include
# against the direction fails with "No such file or directory".

# vtd_include_root(<target> [<folder>]): gives <target> the include root of <folder>
# (default: the folder of the calling CMakeLists.txt, relative to the source root).
function(vtd_include_root target)
  if(ARGC GREATER 1)
    set(folder ${ARGV1})
  else()
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# vtd_engine_library(<target> <sources>...): one static library of engine code, from the
# folder of the calling CMakeLists.txt. Symbols stay hidden unless marked VTD_API; the
# records of include/ come with it. Declare its dependencies next to the call:
#   target_link_libraries(<target> PUBLIC <libraries its headers include>
#                                   PRIVATE <libraries only its sources include>)
function(vtd_engine_library target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  vtd_include_root(${target})
  target_link_libraries(${target} PUBLIC vtd_records)
endfunction()
