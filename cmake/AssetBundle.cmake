# The asset-bundle step: packs the built web user interface (dist/) into a static library's sources.
#
#   tavik_embed_web_bundle(<library> <dist folder> <packer executable target>)
#
# The web build must run first (`npm run build` in ui/; scripts/run and scripts/test do so). A missing dist/
# stops the configure step, and because the file list is re-globbed before every build, removing or rebuilding
# dist/ later re-runs the step (or stops the build with the same message).

function(tavik_embed_web_bundle library dist packer)
  if(NOT EXISTS "${dist}/index.html")
    message(FATAL_ERROR
      "The built web user interface is missing: ${dist}/index.html does not exist.\n"
      "Build it first: run `npm run build` in ui/ (with Node 22: "
      "`source scripts/lib/setup.sh && tavik_install_node && (cd ui && npm ci && npm run build)`).")
  endif()
  file(GLOB_RECURSE _tavik_web_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dist}/*")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/web_bundle")
  # The builds of one checkout may share a folder of compressed files (TAVIK_BUNDLE_CACHE), so that the same pages
  # are compressed once.
  set(_cache)
  if(TAVIK_BUNDLE_CACHE)
    set(_cache "${TAVIK_BUNDLE_CACHE}")
  endif()
  file(MAKE_DIRECTORY "${_out}")
  add_custom_command(
    OUTPUT "${_out}/bundle.bin" "${_out}/bundle_index.cpp" "${_out}/bundle_blob.cpp"
    COMMAND "$<TARGET_FILE:${packer}>" "${dist}" "${_out}/bundle.bin" "${_out}/bundle_index.cpp"
            "${_out}/bundle_blob.cpp" ${_cache}
    DEPENDS ${packer} ${_tavik_web_files}
    COMMENT "Packing the web user interface into the asset bundle"
    VERBATIM)
  set_source_files_properties("${_out}/bundle_blob.cpp" PROPERTIES OBJECT_DEPENDS "${_out}/bundle.bin")
  target_sources(${library} PRIVATE "${_out}/bundle_index.cpp" "${_out}/bundle_blob.cpp")
endfunction()
