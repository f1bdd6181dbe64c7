# Renders the manual page as the text that goes beside the Windows program:
# its Windows examples, lines of at most 79 columns, and CRLF line endings,
# which every Notepad shows as lines.
#
#   cmake -DGROFF=PATH -DMANUAL=doc/rowjitter.1 -DOUTPUT=rowjitter.txt -P manual-text.cmake
execute_process(COMMAND ${GROFF} -t -man -Tascii -P-cbou -rW1 -rLL=79n ${MANUAL}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${MANUAL}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
