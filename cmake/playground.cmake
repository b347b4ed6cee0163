# The playground page, built by the wasm preset (build-wasm/playground.html), shipped by the
# builds that package the programs: RASTERQUILL_PLAYGROUND names the built page (the windows,
# windows32 and package presets set it); empty, the page is not installed.
set(RASTERQUILL_PLAYGROUND "" CACHE FILEPATH
    "The built playground page to install with the programs (cmake --workflow --preset wasm builds it)")
# rasterquill_install_playground(DESTINATION [COMPONENT]): installs the page there.
function(rasterquill_install_playground destination)
  if(NOT RASTERQUILL_PLAYGROUND)
    message(STATUS "The playground page is not installed: RASTERQUILL_PLAYGROUND is empty")
    return()
  endif()
  if(NOT EXISTS ${RASTERQUILL_PLAYGROUND})
    message(FATAL_ERROR "${RASTERQUILL_PLAYGROUND} is not there: build the page first with "
                        "`cmake --workflow --preset wasm`")
  endif()
  install(FILES ${RASTERQUILL_PLAYGROUND} DESTINATION ${destination} ${ARGN})
endfunction()
