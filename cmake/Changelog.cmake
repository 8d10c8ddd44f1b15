# Writes the change log a Debian package carries, in the form Debian
# reads: one entry for this version, signed by the maintainer and dated
# SOURCE_DATE_EPOCH when that is set (a reproducible build), else now.
#   cmake -DOUT=changelog -DVERSION=x.y.z -DMAINTAINER="Name <mail>" -P Changelog.cmake
cmake_minimum_required(VERSION 3.20)
foreach(v IN ITEMS OUT VERSION MAINTAINER)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "Changelog.cmake needs -D${v}=...")
  endif()
endforeach()
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${OUT}.tmp"
"zelwave (${VERSION}) unstable; urgency=medium

  * Zelwave ${VERSION}: records, plays and edits WAVE sounds, with its own
    audio clipboard, undo and an embedding server.

 -- ${MAINTAINER}  ${date}
")
file(RENAME "${OUT}.tmp" "${OUT}")
