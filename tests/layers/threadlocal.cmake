# Fails when the module's code declares a thread_local of a type that may have a
# destructor: such a destructor keeps the library loaded after dlclose for as
# long as its thread lives (the host's main thread: until exit), and then the
# library's unload runs inside the host's exit(). Plain numbers and pointers only.
# Usage: cmake -DROOT=<source dir> -P threadlocal.cmake
file(GLOB_RECURSE files "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/database/*.h" "${ROOT}/database/*.cpp")
set(trivial "^(static[ \t]+)?thread_local[ \t]+(const[ \t]+)?(bool|char|int|unsigned|long|std::u?int[0-9a-z_]*_t|std::size_t|double)[ \t]"
            "^(static[ \t]+)?thread_local[ \t]+(const[ \t]+)?[A-Za-z_:]+[ \t]*\\*")
set(violations "")
foreach(f IN LISTS files)
  file(STRINGS "${f}" lines REGEX "^[ \t]*(static[ \t]+)?thread_local[ \t]")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    set(ok FALSE)
    foreach(rx IN LISTS trivial)
      if(line MATCHES "${rx}")
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      string(APPEND violations "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "thread_local of a type with a destructor (use a thread key, as Text.cpp does):\n${violations}")
endif()
