# Warning set shared by every target of the suite.
set(VX3_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wdouble-promotion -Wformat=2 -Wundef -Wcast-qual -Wold-style-cast
    -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VX3_WARNINGS -Wmissing-declarations -Wduplicated-cond -Wlogical-op)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND VX3_WARNINGS -Wmissing-prototypes -Wextra-semi)
endif()
if(WARNINGS_AS_ERRORS)
  list(APPEND VX3_WARNINGS -Werror)
  # GCC 12 at -O3 reports std::string concatenation and copies as overlapping or
  # uninitialized (false positives in its own headers); keep them visible, not fatal.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND VX3_WARNINGS
         $<$<CONFIG:Release>:-Wno-error=restrict>
         $<$<CONFIG:Release>:-Wno-error=maybe-uninitialized>)
  endif()
endif()

# vx3_library(NAME [DEPS...] [EXCLUDE FILE...]) builds every .cc of the current
# folder except main.cc, *_main.cc and the EXCLUDEd files into the library NAME.
function(vx3_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cc$")
  list(FILTER srcs EXCLUDE REGEX "_main\\.cc$")
  foreach(file ${arg_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VX3_WARNINGS})
  target_compile_definitions(${name} PUBLIC $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
  if(arg_UNPARSED_ARGUMENTS)
    target_link_libraries(${name} PUBLIC ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# vx3_program(NAME MAIN LIBS...) builds the program NAME from MAIN, installed
# into bin/.
function(vx3_program name main)
  add_executable(${name} ${main})
  target_compile_options(${name} PRIVATE ${VX3_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARGN})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
