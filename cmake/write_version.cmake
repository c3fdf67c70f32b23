# Run at every build (cmake -P): writes OUTPUT from cmake/version.cc.in with the
# suite's VERSION and the git revision of SOURCE_DIR. The file is touched only
# when its text changes, so an unchanged revision rebuilds nothing.
#   -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=2.1.0 [-DREVISION=given]
set(VX3_VERSION "${VERSION}")
set(VX3_REVISION "${REVISION}")
if(VX3_REVISION STREQUAL "")
  find_program(GIT git)
  if(GIT)
    # Only a checkout of this tree counts: a tarball unpacked inside some other
    # repository is not that repository's revision.
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    if(NOT failed AND top STREQUAL source)
      execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                      OUTPUT_VARIABLE VX3_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE failed ERROR_QUIET)
      if(failed)
        set(VX3_REVISION "")
      else()
        execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain
                                --untracked-files=no
                        OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed AND NOT changes STREQUAL "")
          string(APPEND VX3_REVISION "-dirty")
        endif()
      endif()
    endif()
  endif()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.cc.in" "${OUTPUT}" @ONLY)
