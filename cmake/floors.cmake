# The floors of the source tree, each a CMake library that sees only its own folders and those of
# the floors below it, so that the build refuses an include that runs back up:
#   base (vocabulary types) < update < content < config < bridge < shell < platform < main
# Each floor gets an include root of its own under the build folder, holding links to the
# source folders it may include from.
set(nuvro_floor_order base update content config bridge shell platform main)

# nuvro_floor_root(FLOOR OUT_VARIABLE): the include root of FLOOR.
function(nuvro_floor_root floor out)
  set(root "${CMAKE_BINARY_DIR}/floors/${floor}")
  # Made again when the floors change (the marker holds the order it was made for).
  set(made "")
  if(EXISTS "${root}/.made")
    file(READ "${root}/.made" made)
  endif()
  if(NOT made STREQUAL "${nuvro_floor_order}")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}")
    foreach(folder IN LISTS nuvro_floor_order)
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC RESULT linked)
      if(NOT linked EQUAL 0)
        # Without symbolic links (some Windows set-ups) the floors cannot be enforced here.
        set(root "${PROJECT_SOURCE_DIR}/src")
        break()
      endif()
      if(folder STREQUAL floor)
        break()
      endif()
    endforeach()
    if(NOT root STREQUAL "${PROJECT_SOURCE_DIR}/src")
      file(WRITE "${root}/.made" "${nuvro_floor_order}")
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
