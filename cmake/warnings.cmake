# ZYK_WARNINGS: the compiler warnings of the core and the C++ tests, errors with ZYK_WERROR.
option(ZYK_WERROR "Treat warnings in the core and the C++ tests as errors (tools/dev and CI turn it on)" OFF)

# Warnings for the core and the C++ tests. The module keeps -Wall -Wextra: its sources include
# the Python and nanobind headers, whose macros these flags would flood with reports.
set(ZYK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wdouble-promotion -Wold-style-cast
    -Wcast-qual -Wcast-align -Wnon-virtual-dtor -Woverloaded-virtual -Wextra-semi -Wformat=2 -Wimplicit-fallthrough
    -Wmissing-declarations -Wredundant-decls -Wundef)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ZYK_WARNINGS -Wduplicated-cond -Wduplicated-branches -Wlogical-op)
endif()
if(ZYK_WERROR)
  list(APPEND ZYK_WARNINGS -Werror)
  # clang reports g++ 12's std::stable_sort (get_temporary_buffer, deprecated in C++23) at our call sites.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND ZYK_WARNINGS -Wno-error=deprecated-declarations)
  endif()
endif()
