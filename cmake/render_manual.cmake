# SPDX-License-Identifier: MIT
# Renders a manual page as plain text with CR LF line ends (for Windows):
#   cmake -DINPUT=page.1 -DOUTPUT=page.txt [-DGROFF=groff] [-DMANDOC=mandoc] -P render_manual.cmake
if(GROFF)
  # -c -b -o -u: no escape sequences and no overstriking, just characters.
  execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u ${INPUT}
                  OUTPUT_VARIABLE text RESULT_VARIABLE result)
else()
  execute_process(COMMAND ${MANDOC} -Tascii ${INPUT} OUTPUT_VARIABLE text RESULT_VARIABLE result)
  # mandoc marks bold and underline by overstriking: keep the last character.
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not render ${INPUT}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
