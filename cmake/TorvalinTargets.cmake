# Helpers shared by every folder's CMakeLists.
#
# The code is split into components: a folder with its own CMakeLists.txt
# that calls torvalin_component() becomes one static library named after its
# path ("platform/core" -> platform_core), made of every .cpp below it except
# in sub-folders that are components of their own. Each layer (platform,
# morvex, src) is an interface library over its components.

set(TORVALIN_WARNING_FLAGS -Wall -Wextra -Wpedantic -Werror)
# GCC 12 at -O3 reports -Wrestrict falsely inside std::string's operator+
# (GCC bug 105329); later releases are fixed.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TORVALIN_WARNING_FLAGS -Wno-restrict)
endif()

function(torvalin_warnings target)
  target_compile_options(${target} PRIVATE ${TORVALIN_WARNING_FLAGS})
endfunction()

if(TORVALIN_SANITIZE)
  # With the sanitizers' instrumentation GCC reports maybe-uninitialized
  # falsely inside std::regex and std::optional.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND TORVALIN_WARNING_FLAGS -Wno-maybe-uninitialized)
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(torvalin_component_name out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REPLACE "/" "_" name "${rel}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# torvalin_component(LAYER layer [DEPS targets...] [AUTOMOC])
function(torvalin_component)
  cmake_parse_arguments(ARG "AUTOMOC" "LAYER" "DEPS" ${ARGN})
  torvalin_component_name(name ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE own_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS own_lists)
    get_filename_component(sub ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${sub}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    torvalin_warnings(${name})
    if(ARG_AUTOMOC)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TORVALIN_COMPONENTS_${ARG_LAYER} ${name})
endfunction()

# Adds every immediate sub-folder that has a CMakeLists.txt.
function(torvalin_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The layer's interface library over all its components.
function(torvalin_layer name layer)
  get_property(components GLOBAL PROPERTY TORVALIN_COMPONENTS_${layer})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${components})
endfunction()
