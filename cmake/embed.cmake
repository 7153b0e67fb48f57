# plinthwick_embed(<target> <name> <dir> [DEPENDS <file>...]): compiles every
# file below <dir> into <target> as a read-only table of relative path ->
# bytes, reachable from C++ as `embedded::<name>()` after
# `#include "embedded/<name>.h"`. A folder that a build step writes is named
# with the files it writes (DEPENDS), as it is still empty at configure time.
function(plinthwick_embed target name dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEPENDS")
  if(arg_DEPENDS)
    set(files ${arg_DEPENDS})
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
    list(SORT files)
  endif()
  set(out_dir "${CMAKE_BINARY_DIR}/generated/embedded")
  set(cpp "${out_dir}/${name}.cpp")
  set(hdr "${out_dir}/${name}.h")
  file(MAKE_DIRECTORY "${out_dir}")
  file(WRITE "${hdr}.tmp"
    "// Generated: the files of ${name}, built into the program.\n"
    "#pragma once\n#include \"util/embed.h\"\n"
    "namespace embedded {\nconst util::EmbedFS& ${name}();\n}\n")
  file(COPY_FILE "${hdr}.tmp" "${hdr}" ONLY_IF_DIFFERENT)
  add_custom_command(
    OUTPUT "${cpp}"
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DDIR=${dir} -DOUT=${cpp}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_gen.cmake"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/embed_gen.cmake"
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${cpp}")
  target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/generated")
endfunction()
