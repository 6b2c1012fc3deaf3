# Renders the manual page with every groff warning turned on and fails on any
# warning, or when a section of the page is missing from the rendered text.
#   cmake -DGROFF=/usr/bin/groff -DPAGE=doc/Tandrel.1 [-DHEADINGS="NAME;..."] -P man_page_check.cmake

if(NOT GROFF)
  message(FATAL_ERROR "groff not found: install groff-base (scripts/deps.sh does)")
endif()

execute_process(
  COMMAND ${GROFF} -man -ww -Tutf8 -P-cbu ${PAGE}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings)

if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff failed with status ${status}:\n${warnings}")
endif()
if(NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff warns about ${PAGE}:\n${warnings}")
endif()

if(NOT HEADINGS)
  set(HEADINGS NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS "MALFORMED INPUT" EXAMPLES "SEE ALSO")
endif()
foreach(heading IN LISTS HEADINGS)
  string(FIND "${text}" "\n${heading}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the rendered page has no section ${heading}")
  endif()
endforeach()
