# Writes a manual page with the project's version and the build's date in
# its title line (the "@VERSION@" and "@DATE@" of the source page).  The
# date is SOURCE_DATE_EPOCH's when that is set, so a reproducible build
# writes the same page, and today's otherwise.
#   cmake -DIN=page.1 -DOUT=build/page.1 -DVERSION=x.y.z -P ManPage.cmake
cmake_minimum_required(VERSION 3.20)
foreach(v IN ITEMS IN OUT VERSION)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "ManPage.cmake needs -D${v}=...")
  endif()
endforeach()
file(READ "${IN}" page)
if(NOT page MATCHES "@VERSION@" OR NOT page MATCHES "@DATE@")
  message(FATAL_ERROR "${IN}: the title line has no @VERSION@ and @DATE@ to fill in")
endif()
# string(TIMESTAMP) itself takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP date "%Y-%m-%d" UTC)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@DATE@" "${date}" page "${page}")
file(WRITE "${OUT}.tmp" "${page}")
file(RENAME "${OUT}.tmp" "${OUT}")
