# SPDX-License-Identifier: MIT
# Removes from the page's folder every file the build no longer makes: a file
# dropped from web/ would otherwise stay there from an earlier build, be
# served, and be missing from what the service worker keeps.
#   cmake -DSITE=site "-DKEEP=index.html;page.js;..." -P prune_site.cmake
file(GLOB present RELATIVE ${SITE} ${SITE}/*)
foreach(name ${present})
  if(NOT IS_DIRECTORY ${SITE}/${name})
    list(FIND KEEP ${name} at)
    if(at EQUAL -1)
      message(STATUS "page: removing ${name}, which the build no longer makes")
      file(REMOVE ${SITE}/${name})
    endif()
  endif()
endforeach()
