# Our own code builds without warnings; third-party headers come in as SYSTEM.
function(csiu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
    -Wnon-virtual-dtor -Woverloaded-virtual -Wno-unused-parameter)
endfunction()
