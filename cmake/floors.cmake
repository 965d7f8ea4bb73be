# The floors of the source tree, each a folder of src/ and a CMake library that sees only its own
# folder and the floors it names below, so that the build refuses an include of anything else:
#
#   base      vocabulary types                    sees nothing
#   update    the updater's course                sees base
#   content   the local pages and their scheme    sees base
#   config    the configuration record, grants    sees base, content
#   bridge    page scripts, transport, routing    sees base, content, config
#   engine    what a web view does on any system  sees base, content, config, bridge
#   shell     the run and the windows             sees all of the above
#   platform  the Windows and Linux layers        sees all of the above
#   main      the program's entry, start-up       sees everything
#
# Each floor gets an include root of its own under the build folder, holding links to the source
# folders it may include from.
set(nuvro_floor_names base update content config bridge engine shell platform main)
set(nuvro_floor_sees_base "")
set(nuvro_floor_sees_update base)
set(nuvro_floor_sees_content base)
set(nuvro_floor_sees_config base content)
set(nuvro_floor_sees_bridge base content config)
set(nuvro_floor_sees_engine base content config bridge)
set(nuvro_floor_sees_shell base update content config bridge engine)
set(nuvro_floor_sees_platform base update content config bridge engine shell)
set(nuvro_floor_sees_main base update content config bridge engine shell platform)

# nuvro_floor_root(FLOOR OUT_VARIABLE): the include root of FLOOR.
function(nuvro_floor_root floor out)
  if(NOT floor IN_LIST nuvro_floor_names)
    message(FATAL_ERROR "no floor '${floor}' (floors: ${nuvro_floor_names})")
  endif()
  set(root "${CMAKE_BINARY_DIR}/floors/${floor}")
  set(folders ${floor} ${nuvro_floor_sees_${floor}})
  # Made again when what the floor sees changes (the marker holds the folders it was made for).
  set(made "")
  if(EXISTS "${root}/.made")
    file(READ "${root}/.made" made)
  endif()
  if(NOT made STREQUAL "${folders}")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}")
    foreach(folder IN LISTS folders)
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC RESULT linked)
      if(NOT linked EQUAL 0)
        # Without symbolic links (some Windows set-ups) the floors cannot be enforced here.
        set(root "${PROJECT_SOURCE_DIR}/src")
        break()
      endif()
    endforeach()
    if(NOT root STREQUAL "${PROJECT_SOURCE_DIR}/src")
      file(WRITE "${root}/.made" "${folders}")
    endif()
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# nuvro_floor(TARGET FLOOR): TARGET's own files are compiled on FLOOR; what links TARGET sees it
# through its own floor's root.
function(nuvro_floor target floor)
  nuvro_floor_root(${floor} root)
  target_include_directories(${target} PRIVATE "${root}")
endfunction()
