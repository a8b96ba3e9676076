# SPDX-License-Identifier: MIT
# Writes the page's index.html with page.css inside it (a <style> in place
# of its <link>), so that the first paint waits for no second file.
#   cmake -DHTML=index.html -DCSS=page.css -DOUT=site/index.html -P inline_css.cmake
file(READ ${HTML} html)
file(READ ${CSS} css)
set(link "<link rel=\"stylesheet\" href=\"page.css\">")
string(FIND "${html}" "${link}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${HTML} has no ${link}")
endif()
string(REPLACE "${link}" "<style>\n${css}</style>" html "${html}")
file(WRITE ${OUT} "${html}")
