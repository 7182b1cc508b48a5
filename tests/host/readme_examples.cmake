# Writes the README's C and C++ examples (its first ```c and ```cpp blocks) as programs, so that
# the tests build and run them as they stand: the block's #include lines first, then the rest of
# it as the body of main, which ends by checking that the example converted what its comment says
# ("buffer holds EA B0 80").
# Arguments: README, C_OUTPUT, CXX_OUTPUT.

function(write_example fence output prelude epilogue)
  file(READ ${README} text)
  string(FIND "${text}" "\n```${fence}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no ```${fence} block")
  endif()
  string(LENGTH "\n```${fence}\n" fence_length)
  math(EXPR start "${start} + ${fence_length}")
  string(SUBSTRING "${text}" ${start} -1 block)
  string(FIND "${block}" "\n```" end)
  string(SUBSTRING "${block}" 0 ${end} block)
  string(REGEX MATCHALL "#include[^\n]*\n" includes "${block}")
  string(REGEX REPLACE "#include[^\n]*\n" "" body "${block}")
  string(JOIN "" includes ${includes})
  file(WRITE ${output} "/* Generated from ${README} by readme_examples.cmake; do not edit. */\n"
    "${prelude}${includes}\nint main(void) {\n${body}\n${epilogue}\n}\n")
endfunction()

write_example(c ${C_OUTPUT}
  "#include <stdio.h>\n#include <string.h>\n"
  "return out - buffer == 3 && memcmp(buffer, \"\\xEA\\xB0\\x80\", 3) == 0 ? 0 : 1;")
write_example(cpp ${CXX_OUTPUT}
  "#include <cstring>\n#include <stdexcept>\n"
  "return status == 0 && out - buffer == 3 && std::memcmp(buffer, \"\\xEA\\xB0\\x80\", 3) == 0 ? 0 : 1;")
