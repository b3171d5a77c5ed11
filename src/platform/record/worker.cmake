# The web page's recorder, for "Save as GIF": the recording run and the recording
# platform in a worker, record_worker.js and record_worker.wasm in the site folder
# beside the page. The GIF encoder is giflib, from Debian's source package, compiled here.
enable_language(C)
set(TIVAL_GIFLIB_SOURCE ${CMAKE_BINARY_DIR}/giflib-source)
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source giflib libgif-dev egif_lib.c
          ${TIVAL_GIFLIB_SOURCE}
  RESULT_VARIABLE tival_giflib_fetched)
if(NOT tival_giflib_fetched EQUAL 0)
  message(FATAL_ERROR "giflib's source could not be taken from Debian's source package (see above)")
endif()
add_library(tival_giflib_wasm STATIC
  ${TIVAL_GIFLIB_SOURCE}/dgif_lib.c
  ${TIVAL_GIFLIB_SOURCE}/egif_lib.c
  ${TIVAL_GIFLIB_SOURCE}/gif_err.c
  ${TIVAL_GIFLIB_SOURCE}/gif_hash.c
  ${TIVAL_GIFLIB_SOURCE}/gifalloc.c
  ${TIVAL_GIFLIB_SOURCE}/openbsd-reallocarray.c)
target_include_directories(tival_giflib_wasm SYSTEM PUBLIC ${TIVAL_GIFLIB_SOURCE})
# Another project's source, compiled as it comes: its warnings are not ours to fail on.
set_target_properties(tival_giflib_wasm PROPERTIES COMPILE_WARNING_AS_ERROR OFF)

set(tival_record_dir ${PROJECT_SOURCE_DIR}/src/platform/record)
add_executable(tival_record_worker
  ${PROJECT_SOURCE_DIR}/src/programs/record_worker.cpp
  ${PROJECT_SOURCE_DIR}/src/programs/record_run.cpp
  ${tival_record_dir}/frame_timer.cpp
  ${tival_record_dir}/gif_writer.cpp
  ${tival_record_dir}/record_platform.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/posix/posix_files.cpp)
target_link_libraries(tival_record_worker PRIVATE tival_programs_headers tival_system
                                                  tival_giflib_wasm)
set_target_properties(tival_record_worker PROPERTIES
  OUTPUT_NAME record_worker
  SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${TIVAL_SITE_DIR}
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/programs/record_worker_pre.js)
target_link_options(tival_record_worker PRIVATE
  -sENVIRONMENT=worker
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  "-sEXPORTED_FUNCTIONS=_tival_record,_tival_record_gif,_tival_record_gif_size,_tival_record_error,_tival_record_release"
  "-sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString"
  --pre-js ${PROJECT_SOURCE_DIR}/src/programs/record_worker_pre.js
  --no-entry)
set_property(TARGET tival_record_worker PROPERTY RULE_LAUNCH_LINK "env NODE_PATH=/usr/share/nodejs")
