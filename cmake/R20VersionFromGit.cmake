# The build's version, run at every build (cmake -P): a version that grows with
# every commit, so that a newer build installs over an older one.
#   tag vX.Y.Z on an ancestor:  X.Y.Z+<commits since the tag>.g<hash>
#   no tag:                     <BASE>+<commits in the history>.g<hash>
#   no git (a tarball):         what `git archive` wrote into tarball-version.txt,
#                               else <BASE>+0.nogit
# OVERRIDE (a packager's -DR20_BUILD_VERSION) wins over all of them.
# Writes HEADER (R20_VERSION, R20_COMMIT, R20_COMMIT_DATE), TEXT (the version
# alone, read by cpack) and CHANGELOG (Debian format, gzip -9n), each only when
# its content changes, so that an unchanged version rebuilds nothing.
# Arguments: -DSOURCE=<dir> -DBASE=<x.y> [-DOVERRIDE=<version>] -DHEADER=<file> -DTEXT=<file>
#            [-DCHANGELOG=<file.gz>]

function(_r20_git out)
  execute_process(COMMAND git -C "${SOURCE}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    set(${out} "${text}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# "v0.4.0-27-g033301b" -> 0.4.0+27.g033301b; an exact tag ("v0.4.0") -> 0.4.0.
function(_r20_from_describe out text)
  if(text MATCHES "^v([0-9][0-9A-Za-z.~]*)-([0-9]+)-g([0-9a-f]+)$")
    set(${out} "${CMAKE_MATCH_1}+${CMAKE_MATCH_2}.g${CMAKE_MATCH_3}" PARENT_SCOPE)
  elseif(text MATCHES "^v([0-9][0-9A-Za-z.~]*)$")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(version "")
set(commit "")
set(date "")
set(subjects "")
# Only SOURCE's own repository: a tarball unpacked inside another one must not take its commits.
_r20_git(top rev-parse --show-toplevel)
file(REAL_PATH "${SOURCE}" source_real)
if(top)
  file(REAL_PATH "${top}" top)
endif()
set(head "")
if(top STREQUAL source_real)
  _r20_git(head rev-parse --short=7 HEAD)
endif()
if(head)
  set(commit "${head}")
  _r20_git(date log -1 --format=%cs HEAD)
  _r20_git(described describe --tags --long --abbrev=7 --match "v[0-9]*" HEAD)
  _r20_from_describe(version "${described}")
  set(since "")
  if(version)
    _r20_git(tag describe --tags --abbrev=0 --match "v[0-9]*" HEAD)
    set(since "${tag}..")
  else()
    _r20_git(count rev-list --count HEAD)
    set(version "${BASE}+${count}.g${head}")
  endif()
  if(CHANGELOG)
    _r20_git(subjects log --first-parent --no-merges "--format=  * %s" ${since}HEAD)
    _r20_git(stamp log -1 --format=%cD HEAD)
  endif()
else()
  # `git archive` fills this file in (export-subst in .gitattributes): "<hash> <date> <describe>".
  file(READ "${SOURCE}/cmake/tarball-version.txt" archived)
  string(STRIP "${archived}" archived)
  if(NOT archived MATCHES "Format:" AND archived MATCHES "^([0-9a-f]+) ([0-9-]+) ?(.*)$")
    set(commit "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
    _r20_from_describe(version "${CMAKE_MATCH_3}")
    if(NOT version)
      set(version "${BASE}+0.g${commit}")
    endif()
  else()
    set(version "${BASE}+0.nogit")
  endif()
endif()
if(OVERRIDE)
  set(version "${OVERRIDE}")
endif()

function(_r20_write file content)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${content}")
endfunction()

_r20_write("${HEADER}" "// Written by cmake/R20VersionFromGit.cmake at every build.
#pragma once
#define R20_VERSION \"${version}\"
#define R20_COMMIT \"${commit}\"
#define R20_COMMIT_DATE \"${date}\"
")
_r20_write("${TEXT}" "${version}\n")

if(CHANGELOG)
  if(NOT stamp)
    string(TIMESTAMP stamp "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  if(subjects)
    set(entries "${subjects}\n")
  else()
    set(entries "  * Construído sem o histórico do git: veja as notas da versão ${version}.\n")
  endif()
  set(text "r20 (${version}) unstable; urgency=medium\n\n${entries}\n -- R20 <r20@localhost>  ${stamp}\n")
  string(MD5 sum "${text}")
  if(NOT EXISTS "${CHANGELOG}.md5" OR NOT EXISTS "${CHANGELOG}")
    set(old "")
  else()
    file(READ "${CHANGELOG}.md5" old)
  endif()
  if(NOT old STREQUAL sum)
    get_filename_component(plain "${CHANGELOG}" NAME_WLE)
    get_filename_component(dir "${CHANGELOG}" DIRECTORY)
    file(WRITE "${dir}/${plain}" "${text}")
    execute_process(COMMAND gzip -9nf "${dir}/${plain}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip ${dir}/${plain}: ${rc}")
    endif()
    file(WRITE "${CHANGELOG}.md5" "${sum}")
  endif()
endif()
