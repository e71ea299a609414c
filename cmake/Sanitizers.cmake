# One sanitizer per build directory; applied to everything, GoogleTest included,
# so that the runtime sees every allocation and every lock.
if(NB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT NB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NB_SANITIZE must be thread, address or empty")
endif()

# The fuzz build instruments every library for libFuzzer's coverage feedback;
# only the fuzz targets themselves link libFuzzer's main.
if(NB_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
