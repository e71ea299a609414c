# Each layer gets an include root of its own, holding just that layer's
# directory, so that a target sees only the headers of what it links: the
# relay cannot include the client, the toolkit cannot include the program
# above it. The roots live in the build tree and point at the sources, which
# keeps the spelling "protocol/Socket.h" everywhere.

# nb_include_root(<target> <layer directory relative to the source root>)
function(nb_include_root target layer)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${layer} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
