# ta-verup --help and --version: they answer on stdout with status 0 before anything needs a
# display, the single-instance guard or the start confirmation. Run as
#   cmake -DPROGRAM=<ta-verup> -DVERSION=<project version> -DWORK=<scratch dir> -P info_options.cmake
# The program runs with the X11 platform and no display: had it created the application object,
# Qt would abort. VERUP_TEST_LOG would record "first" had it reached the guard.

set(failures 0)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/runtime")
file(CHMOD "${WORK}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(log "${WORK}/events.log")

function(run platform)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            LC_ALL=${lang} QT_QPA_PLATFORM=${platform} XDG_RUNTIME_DIR=${WORK}/runtime VERUP_TEST_LOG=${log}
            VERUP_TEST_AUTOCONFIRM=cancel "${PROGRAM}" ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(SEND_ERROR "${what}\n  status: ${rc}\n  stdout: ${out}\n  stderr: ${err}")
endfunction()

# One case: "exactly" or "begins" with the text stdout must be or begin with, then the arguments.
function(check kind text)
  file(REMOVE "${log}")
  run(xcb ${ARGN})
  string(LENGTH "${text}" n)
  string(SUBSTRING "${out}" 0 ${n} head)
  if(NOT rc EQUAL 0)
    fail("ta-verup ${ARGN}: status is not 0")
  elseif(kind STREQUAL "exactly" AND NOT out STREQUAL text)
    fail("ta-verup ${ARGN}: stdout is not '${text}'")
  elseif(kind STREQUAL "begins" AND NOT head STREQUAL text)
    fail("ta-verup ${ARGN}: stdout does not begin with '${text}'")
  elseif(NOT err STREQUAL "")
    fail("ta-verup ${ARGN}: something on stderr")
  elseif(EXISTS "${log}")
    file(READ "${log}" events)
    fail("ta-verup ${ARGN}: reached the guard: ${events}")
  endif()
endfunction()

# The help in the user's language: English here, Japanese for a Japanese user.
set(lang C)
set(version_line "ta-verup ${VERSION}\n")
set(usage "Usage: ta-verup [--port DEVICE] [firmware-image]\n")
check(exactly "${version_line}" --version)
check(exactly "${version_line}" image.bin --version)
check(begins "${usage}" --help)
check(begins "${usage}" -h)
check(begins "${usage}" --port /dev/ttyUSB0 --help)
check(begins "${usage}" --help --version)
set(lang ja_JP.UTF-8)
check(begins "使い方: ta-verup [--port デバイス] [ファームウェアファイル]\nシリアル回線でつないだ" --help)
set(lang C)

# The value of --port is a device name, even when it reads like an option: the program starts
# (offscreen), is refused its start confirmation and ends.
file(REMOVE "${log}")
run(offscreen --port --help)
if(EXISTS "${log}")
  file(READ "${log}" events)
else()
  set(events "")
endif()
if(NOT rc EQUAL 0 OR out MATCHES "Usage" OR NOT events MATCHES "first\n.*exit 0\n$")
  fail("ta-verup --port --help: not started as a window program with the device '--help' (events: ${events})")
endif()
