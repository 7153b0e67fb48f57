# Script mode: copies the theme folder SRC to DST, its style.css preceded by
# the dark Water.css sheet WATER and that package's licence LICENSE.
file(REMOVE_RECURSE "${DST}")
file(MAKE_DIRECTORY "${DST}")
file(GLOB files LIST_DIRECTORIES false "${SRC}/*")
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  if(NOT name STREQUAL "style.css")
    # A fresh time stamp: the build compares it with the sources'.
    file(COPY_FILE "${f}" "${DST}/${name}")
    file(TOUCH "${DST}/${name}")
  endif()
endforeach()
file(READ "${LICENSE}" license)
file(READ "${WATER}" water)
file(READ "${SRC}/style.css" own)
file(WRITE "${DST}/style.css" "/*! Water.css (dark), from the water.css package\n\n${license}*/\n\n${water}\n${own}")
