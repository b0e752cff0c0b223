# cmake -DIN=page.1 -DOUT=page.1.gz -DVERSION=x.y.z -P man_page.cmake
# The footer's source field "kep4700" becomes "kep4700 x.y.z"; then gzip -9n.
file(READ ${IN} text)
string(REGEX REPLACE "(\n\\.TH [^\n]*)\"kep4700\"" "\\1\"kep4700 ${VERSION}\"" text "\n${text}")
string(SUBSTRING "${text}" 1 -1 text)
get_filename_component(dir ${OUT} DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" plain ${OUT})
file(MAKE_DIRECTORY ${dir})
file(WRITE ${plain} "${text}")
execute_process(COMMAND gzip -9n -f ${plain} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${plain} failed")
endif()
