# Removes every file listed in MANIFEST (what an install wrote, as paths under
# the prefix, DESTDIR not included) from under $ENV{DESTDIR}, then the toy's
# own documentation directory if it is left empty.
#   DESTDIR=... cmake -DMANIFEST=build/install_manifest.txt -P data/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run make install first)")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(listed IN LISTS files)
  set(file "$ENV{DESTDIR}${listed}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  if(file MATCHES "^(.*/share/doc/brisomel)/[^/]+$")
    set(docDir "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(docDir AND IS_DIRECTORY "${docDir}")
  file(GLOB left "${docDir}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${docDir}")
  endif()
endif()
