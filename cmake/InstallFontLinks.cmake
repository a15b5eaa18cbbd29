# Run by `cmake --install` (and cpack): links the bundle's names for the faces Debian ships
# to Debian's files. lumetta_font_links holds "name|system file" pairs. Under /usr the links
# are relative, as Debian wants links within /usr; elsewhere they are absolute.
set(fonts "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/lumetta/assets/fonts")
file(MAKE_DIRECTORY "${fonts}")
foreach(link IN LISTS lumetta_font_links)
  string(REPLACE "|" ";" link "${link}")
  list(GET link 0 name)
  list(GET link 1 target)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    file(RELATIVE_PATH target /usr/share/lumetta/assets/fonts "${target}")
  endif()
  message(STATUS "Installing: ${fonts}/${name} -> ${target}")
  file(REMOVE "${fonts}/${name}")
  file(CREATE_LINK "${target}" "${fonts}/${name}" SYMBOLIC)
endforeach()
