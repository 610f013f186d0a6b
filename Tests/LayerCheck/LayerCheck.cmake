# The include graph's rules, checked on every test run (cmake -DROOT=<source dir> -P LayerCheck.cmake):
# - a core folder includes only core folders at its own layer or an earlier one;
# - every core folder has a place in the layer order (a new subsystem adds itself below);
# - no package includes the core or the application, and Foundation includes no other package.
# The order is the one docs/ARCHITECTURE.md explains; keep the two together.

# One entry per layer, earliest first; folders of one layer are separated by "|".
set(level 0)
foreach(group "Support" "Domain" "Process|Ledger|Legacy" "Agent|Persistence" "Store"
              "Vault|Context|Connectors|Platform|SourceConnector|SlackConnector|BasecampAuth|BasecampConnector|WorkApps|Routines" "Waits" "Evidence"
              "Triage|Gateway" "AgentPlan" "Alerts|Presenters|Chat|People|Scan|Demo" "Setup|UpdateCheck")
  string(REPLACE "|" ";" folders "${group}")
  foreach(folder IN LISTS folders)
    set(layer_of_${folder} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

set(failures "")

function(include_lines file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The core.
set(core "${ROOT}/Sources/CorvickCore")
file(GLOB_RECURSE core_files RELATIVE "${core}" "${core}/*.cpp" "${core}/*.hpp" "${core}/*.h")
foreach(relative IN LISTS core_files)
  string(REGEX MATCH "^[^/]+" folder "${relative}")
  if(relative STREQUAL folder)
    continue() # a file at the top of the core belongs to no layer and includes what it likes
  endif()
  if(NOT DEFINED layer_of_${folder})
    list(APPEND failures "Sources/CorvickCore/${relative}: the folder ${folder} has no place in the layer order")
    continue()
  endif()
  include_lines("${core}/${relative}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "[\"<]Corvick/")
      list(APPEND failures "Sources/CorvickCore/${relative}: the core includes the application: ${line}")
    elseif(line MATCHES "[\"<]CorvickCore/([^/]+)/")
      set(target "${CMAKE_MATCH_1}")
      if(NOT DEFINED layer_of_${target})
        list(APPEND failures "Sources/CorvickCore/${relative}: includes ${target}, which has no place in the layer order")
      elseif(layer_of_${target} GREATER layer_of_${folder})
        list(APPEND failures "Sources/CorvickCore/${relative}: ${folder} includes the later folder ${target}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()

# The packages.
file(GLOB packages RELATIVE "${ROOT}/Packages" "${ROOT}/Packages/*")
foreach(package IN LISTS packages)
  if(NOT IS_DIRECTORY "${ROOT}/Packages/${package}")
    continue()
  endif()
  file(GLOB_RECURSE package_files RELATIVE "${ROOT}/Packages/${package}"
       "${ROOT}/Packages/${package}/*.cpp" "${ROOT}/Packages/${package}/*.hpp" "${ROOT}/Packages/${package}/*.h")
  foreach(relative IN LISTS package_files)
    include_lines("${ROOT}/Packages/${package}/${relative}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "[\"<](CorvickCore|Corvick)/")
        list(APPEND failures "Packages/${package}/${relative}: a package includes the core or the application: ${line}")
      elseif(package STREQUAL "Foundation" AND line MATCHES "[\"<]([A-Za-z]+)/")
        if(NOT CMAKE_MATCH_1 STREQUAL "Foundation" AND EXISTS "${ROOT}/Packages/${CMAKE_MATCH_1}")
          list(APPEND failures "Packages/Foundation/${relative}: Foundation includes another package: ${line}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(LENGTH failures count)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "${count} include(s) break the layer order:\n  ${report}")
endif()
message(STATUS "Layer order holds for ${ROOT}")
