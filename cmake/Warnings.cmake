# Warnings for the project's own targets; third-party code keeps its own flags.
function(nb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wconversion -Wsign-conversion -Wnull-dereference -Wformat=2)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # A field touched without the lock it names is an error in every clang
    # build, not only in those that turn all warnings into errors.
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
  if(NB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
