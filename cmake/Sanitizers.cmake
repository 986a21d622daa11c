# AddressSanitizer + UndefinedBehaviorSanitizer for the test build (TAVIK_SANITIZE=ON).
if(TAVIK_SANITIZE)
  set(_tavik_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_tavik_san})
  add_link_options(${_tavik_san})
endif()
