# AddressSanitizer + UndefinedBehaviorSanitizer for the test build (TAVIK_SANITIZE=ON).
if(TAVIK_SANITIZE)
  # No vptr check: libstdc++'s inline template code is shared by symbol with the system's C++ libraries
  # (JavaScriptCore), whose objects the check cannot recognise, so it reports their own calls as errors.
  set(_tavik_san -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${_tavik_san})
  add_link_options(${_tavik_san})
  # Line tables only: the sanitizers' and GoogleTest's reports still name every function, file and line, and the
  # test build compiles and links in about three quarters of the time it takes with full debug information.
  add_compile_options(-g1)
endif()
