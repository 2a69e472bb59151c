# The names that the static library defines for its host's linker: the C
# interface's (each declared in MULMOD10.h), those of the public C++ headers
# in namespace mulmod10 (the embedding interface), everything in
# mulmod10::detail (all that is internal), and what the compiler emits for
# them or for the standard library's templates.  Any other name could clash
# with one of the host's own (a host's fail, release or parallel), so that
# one is listed and the test fails.
#
#   cmake -DNM=<nm> -DARCHIVE=<libMULMOD10.a> -DPUBLIC=<MULMOD10 directory> -P librarysymbols.cmake
#
# Names are read mangled (nm -P: "name type ..." on GNU and LLVM nm alike) and
# judged by the Itanium ABI's mangling, which g++ and clang share on x86-64
# and aarch64.

foreach(var NM ARCHIVE PUBLIC)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "librarysymbols.cmake: -D${var}=... is needed (NM: CMake's CMAKE_NM, "
      "empty where it found no nm beside the compiler)")
  endif()
endforeach()

execute_process(COMMAND ${NM} -P --defined-only -g ${ARCHIVE}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ARCHIVE} (${status}): ${errors}")
endif()

# The C interface's identifiers: MULMOD10.h without its comments; the
# embedding interface's: the other public headers.
file(READ ${PUBLIC}/MULMOD10.h header)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " header "${header}")
file(GLOB cxxheaders ${PUBLIC}/*.hpp)
set(cxxnames)
foreach(file ${cxxheaders})
  file(READ ${file} text)
  string(APPEND cxxnames "${text}")
endforeach()

# A mangled name (_Z...) past the special-name prefixes of the ABI (vtable,
# typeinfo and its name, VTT, guard variable, TLS init and wrapper, reference
# temporary, local entity) and the nested name's qualifiers: from namespace
# mulmod10 (the rest after it in group 2), or from std (or libstdc++'s
# __gnu_cxx; std's own abbreviations St std::, Sa allocator, Sb basic_string,
# Ss string, Si/So/Sd streams count as std).
set(prefix "^_Z(T[VISTHW]|GV|GR|Z)?N?[rVKRO]*")
set(inmulmod10 "${prefix}8mulmod10(.*)$")
set(instd "${prefix}(9__gnu_cxx|S[tabsiod])")
# The standard library's global operators new and delete (<new>'s inline
# placement forms, emitted where a build does not inline them).
set(newdelete "^_Z(nw|na|dl|da)")
# What the compilers emit with no name of ours in it: the references to
# personality routines and typeinfo of the unwinder's tables, clang's helper
# for noexcept, AddressSanitizer's indicators of the globals.
set(emitted "^(DW\\.ref\\.|__clang_call_terminate$|__odr_asan)")

# Lists name among those outside unless identifier stands in the text held by
# the variable textvar as a whole word followed by tail (a regular
# expression): declared by that header.
function(listunlessdeclared name identifier tail textvar)
  string(REGEX MATCH "[^A-Za-z0-9_]${identifier}${tail}" declared "${${textvar}}")
  if(NOT declared)
    set(outside ${outside} ${name} PARENT_SCOPE)
  endif()
endfunction()

set(outside)
set(count 0)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line ${lines})
  if(NOT line MATCHES "^([^ ]+) [A-Za-z]( |$)")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  math(EXPR count "${count} + 1")
  if(name MATCHES "${inmulmod10}")
    # mulmod10::detail, an operator (a code of two lower-case letters), or a
    # name that a public header declares.
    set(rest ${CMAKE_MATCH_2})
    if(rest MATCHES "^([0-9]+)")
      string(LENGTH ${CMAKE_MATCH_1} digits)
      string(SUBSTRING ${rest} ${digits} ${CMAKE_MATCH_1} first)
      if(NOT first STREQUAL "detail")
        listunlessdeclared(${name} ${first} "[^A-Za-z0-9_]" cxxnames)
      endif()
    elseif(NOT rest MATCHES "^[a-z][a-z]")
      list(APPEND outside ${name})
    endif()
  elseif(name MATCHES "^_Z")
    if(NOT name MATCHES "${instd}" AND NOT name MATCHES "${newdelete}")
      list(APPEND outside ${name})
    endif()
  elseif(NOT name MATCHES "${emitted}")
    listunlessdeclared(${name} ${name} "[ \t]*[[(;]" header)
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "${NM} listed no defined name in ${ARCHIVE}")
endif()
if(outside)
  list(REMOVE_DUPLICATES outside)
  list(JOIN outside "\n  " shown)
  message(FATAL_ERROR "${ARCHIVE} defines names outside the C interface, the embedding "
    "interface and mulmod10::detail (c++filt shows the C++ ones):\n  ${shown}")
endif()
message(STATUS "${count} defined names, all of the C interface, the embedding interface, mulmod10::detail or the compiler's")
