# What "cmake --install" puts down for the server, into a fresh prefix: the
# program, a unit that starts that program with the installed config, and a
# sample config the program takes and starts with.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P installcheck.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(server "${prefix}/bin/corvane-server")
set(unit "${prefix}/lib/systemd/system/corvane-server.service")
set(config "${prefix}/etc/corvane-server/corvane-server.json")
foreach(file IN ITEMS "${server}" "${unit}" "${config}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(STRINGS "${unit}" exec REGEX "^ExecStart=")
if(NOT exec MATCHES "^ExecStart=${server} .*--config ${config}( |$)")
  message(FATAL_ERROR "the unit does not start the installed program with the installed config: ${exec}")
endif()

# The installed program with the installed config, on a free loopback port,
# for a few seconds: it must say it listens.
execute_process(COMMAND "${server}" --listen 127.0.0.1:0 --config "${config}"
                        --database "${WORK_DIR}/check.sqlite"
                OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 6)
if(NOT output MATCHES "Server listening")
  message(FATAL_ERROR "the installed server did not start with the sample config:\n${output}\n${errors}")
endif()
