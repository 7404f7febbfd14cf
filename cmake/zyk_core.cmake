# The core library (src/, no Python), defined once. The module, the C++ tests, the fuzz targets
# and the benchmark driver each make their copy with zyk_add_core, differing only in what they
# add:
#   zyk_add_core(NAME [COMPILE_OPTIONS ...] [LINK_OPTIONS ...] [DEFINITIONS ...])
# The options and definitions given are public: whatever links the copy is built the same way.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/warnings.cmake)
set(ZYK_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(zyk_add_core name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "COMPILE_OPTIONS;LINK_OPTIONS;DEFINITIONS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ZYK_ROOT}/src/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${ZYK_ROOT}/src)
  target_compile_features(${name} PUBLIC cxx_std_23)
  target_compile_options(${name} PRIVATE ${ZYK_WARNINGS} PUBLIC ${ARG_COMPILE_OPTIONS})
  target_link_options(${name} PUBLIC ${ARG_LINK_OPTIONS})
  target_compile_definitions(${name} PUBLIC ${ARG_DEFINITIONS})
  # Only the C function `now` is exported from the module; everything else stays internal.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
endfunction()
