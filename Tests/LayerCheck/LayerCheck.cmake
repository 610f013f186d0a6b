# The include graph's rules, checked on every test run (cmake -DROOT=<source dir> -P LayerCheck.cmake):
# - a core folder includes only core folders at its own layer or an earlier one, and every core
#   folder has a place in the layer order (a new subsystem adds itself below);
# - a core folder below the store takes no template stand-in for it (a template parameter passed
#   as `store`, or named after the store): it includes Store and says so, or works on records;
# - the application's folders (Sources/Corvick, each UI area its own folder) keep their own order
#   the same way, the screens reach the engine, the readers and the senders only through the
#   interfaces the application implements (the core's send path, the gateway's batch and its
#   senders, included), and the kit includes nothing of the application but itself;
# - a screen reads the store and never writes it: it asks its port, whose side in the engine
#   writes and saves. It includes none of the pieces that edit the store (a job's guidance, a
#   rule's text, a routine, the job actions' and the ports' own store sides), and calls none of the
#   store's writes: a save, a field set or edited, a plain field assigned or bound for writing, a
#   record list's edit, a job's parties (StoreParties), a proposal filed;
# - a package includes no other package than Foundation, and neither the core nor the application;
#   Foundation includes no other package at all;
# - the operating system's own headers (<unistd.h>, <sys/…>, <fcntl.h>, …) are included only in
#   Foundation and in the Platform, Process and Persistence folders of the core and the
#   application; everything else asks those through small functions;
# - every project include names its file from the root of the tree it belongs to
#   ("CorvickCore/Store/Store.hpp", "Foundation/Json.hpp"): one written relative to the including
#   file ("../../Engine/Engine.hpp", "Engine.hpp") would pass every rule above unseen. A file's own
#   ".moc" is the one exception.
# The order is the one docs/ARCHITECTURE.md explains; keep the two together. The cases in
# LayerCheckPlanted.cmake plant one include for each rule and see it fail.

cmake_minimum_required(VERSION 3.25)

set(failures "")

# Gives each folder of `groups` (earliest first; folders of one layer separated by "|") its layer,
# as the variable <prefix><folder>.
function(place_layers prefix)
  set(level 0)
  foreach(group IN LISTS ARGN)
    string(REPLACE "|" ";" folders "${group}")
    foreach(folder IN LISTS folders)
      set(${prefix}${folder} ${level} PARENT_SCOPE)
    endforeach()
    math(EXPR level "${level} + 1")
  endforeach()
endfunction()

place_layers(core_layer_
  "Support" "Domain" "Process|Ledger|Legacy" "Agent|Persistence" "Store"
  "Vault|Context|Connectors|Platform|ScreenPorts|SourceConnector|SlackConnector|BasecampAuth|BasecampConnector|WorkApps|Routines"
  "Waits" "Evidence" "Triage|Gateway" "AgentPlan" "Alerts|Presenters|Chat|People|Scan|Demo" "Setup|UpdateCheck|AgentTasks|PhoneLine")

# The application's order: the platform layers; what reads from outside the program; the senders
# (which read the Messages database to confirm a send); the engine; the screen areas in the layers
# of their one list (the kit and the shared tables first; the later ones show pieces of the earlier
# ones); the command modes; the program's entry and window. A UI folder the list does not name has
# no place in the order.
set(screen_areas "${ROOT}/Sources/Corvick/UI/ScreenAreas.cmake")
if(EXISTS "${screen_areas}")
  include("${screen_areas}")
else()
  list(APPEND failures "Sources/Corvick/UI/ScreenAreas.cmake: the list of screen areas is missing")
  set(CORVICK_SCREEN_LAYERS "")
endif()
set(screen_layers "")
foreach(group IN LISTS CORVICK_SCREEN_LAYERS)
  string(REPLACE "|" "|UI/" group "UI/${group}")
  list(APPEND screen_layers "${group}")
endforeach()
place_layers(app_layer_
  "Platform" "Readers|Updates|OAuthLoopback" "Senders" "Engine" ${screen_layers} "CommandLine" "App")
# Folders a screen never includes, though they sit below it.
set(screens_never "Engine|Readers|Senders")
# The core's send path, which a screen reaches only through its port (the engine sends).
set(screens_never_core "Gateway/BatchApproval|Gateway/OutboundSender")
# The pieces that edit the store, which a screen reaches only through its port: the owner's guidance
# on a job (and his answers), a business's rule, a routine, and the store's side of the job actions
# and of the ports that touch only the store.
set(screens_never_edit
    "Evidence/Guidance|Store/StoreUIActions|Routines/RoutineStore|Alerts/JobStoreActions|People/StorePeopleActions|Setup/StoreSourceActions|Setup/StoreSetupActions")
# The store's writes called on it ("@store@" stands for the store as a screen names it: its own
# reference, a controller's `store()`, the setup flow's): a save, a field set or edited, a record
# added or changed, a reader's outcome recorded, the store blocked, a thread filed; a plain field
# assigned or changed in place; a plain field bound to a reference that may write it.
set(store_writes
    "@store@(save[A-Za-z]*|set[A-Z][A-Za-z]*|edit[A-Z][A-Za-z]*|append[A-Z][A-Za-z]*|recordFreshness|block|audit|observe|loadProjects|finishClaim|endpointFor)[ \t]*\\("
    "@store@[A-Za-z]+\\(\\)(\\.|->|[A-Za-z_])*[ \t]*=[^=]"
    "@store@[A-Za-z]+\\(\\)[ \t]*(\\.|->)[ \t]*(insert|remove[A-Za-z]*|append|prepend|clear|take[A-Za-z]*|erase|emplace[A-Za-z]*|replace)[ \t]*\\(")
set(store_bound "&[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*=[ \t]*\\*?@store@[A-Za-z]+\\(\\)[ \t]*$")
# Edits through the store's pieces: a job's parties, a thread attached, a context question
# answered, a proposed rule decided, setup's step or completion, vault.json, config.json, a chat
# card applied or undone, an observation filed for review.
set(screens_never_call
    "StoreParties::(confirmParty|confirmPartiesIn|removeParty|setPartyRole|nameRecipient|linkParties)[ \t]*\\("
    "StoreAttach::(attach|answerAttachment)[ \t]*\\(" "ContextQuestions::answer[ \t]*\\("
    "Corrections::(approveRule|dismissRule|keepForJob)[ \t]*\\("
    "SetupProgress::(setSetupStep|completeSetup)[ \t]*\\(" "StoreVaultSettings::saveVaultSettings[ \t]*\\("
    "ChatActions::(applyChatAction|updateChatCard)[ \t]*\\(" "SetupConfig::(saveConfig|updateConfig)[ \t]*\\("
    "(^|[^A-Za-z0-9_])propose[ \t]*\\([ \t]*\\*?(m_)?store")
# The kit links the core alone: of the application it includes only itself (the desktop's appearance
# reaches it through the core's Appearance interface).

# The operating system's own headers, and the folders of the core and the application that may
# include them.
set(system_headers "(unistd|pwd|grp|fcntl|signal|dirent|dlfcn|poll|termios|spawn|pthread|sched|semaphore|syslog|netdb|ifaddrs|glob|fnmatch|wordexp|utmpx?|(sys|netinet|arpa|linux)/[A-Za-z0-9_]+)\\.h")
set(system_folders "CorvickCore/Platform|CorvickCore/Process|CorvickCore/Persistence|Corvick/Platform")
function(check_system_header tree folder relative line)
  if(line MATCHES "<${system_headers}>" AND NOT "${tree}/${folder}" MATCHES "^(${system_folders})$")
    set(failures ${failures} "Sources/${tree}/${relative}: a system header outside Platform, Process and Persistence (ask them or Foundation): ${line}" PARENT_SCOPE)
  endif()
endfunction()

function(include_lines file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The source files under `dir`, relative to it.
function(sources dir out)
  file(GLOB_RECURSE found RELATIVE "${dir}" "${dir}/*.cpp" "${dir}/*.hpp" "${dir}/*.h")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The lines of `file` that write the store: a store write called on the store, a plain field
# written, a reference bound to write one, an edit through the store's pieces. Comments aside. The
# file is read whole and cut at its line ends: a line's ";", backslashes and brackets would cut or
# join CMake's list items, so the first are dropped, the others shown as slashes and braces.
function(screen_store_writes file out)
  file(READ "${file}" text)
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE ";" "" text "${text}")
  string(REPLACE "[" "{" text "${text}")
  string(REPLACE "]" "}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(found "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^//" OR NOT line MATCHES "store|propose")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+//.*$" "" code "${line}")
    string(REGEX REPLACE "(^|[^A-Za-z0-9_])(m_)?store(\\(\\))?[ \t]*(\\.|->)[ \t]*" "\\1@store@" code "${code}")
    string(REGEX REPLACE "[A-Za-z_]\\.store\\(\\)[ \t]*(\\.|->)[ \t]*" "@store@" code "${code}")
    set(hit FALSE)
    foreach(pattern IN LISTS store_writes screens_never_call)
      if(code MATCHES "${pattern}")
        set(hit TRUE)
      endif()
    endforeach()
    if(code MATCHES "${store_bound}" AND NOT code MATCHES "const[ \t]")
      set(hit TRUE)
    endif()
    if(hit)
      list(APPEND found "${line}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# A template parameter that stands in for the store: one passed as `store`, or named after it.
function(store_stand_ins file out)
  file(READ "${file}" text)
  string(REGEX MATCHALL "template[ \t\r\n]*<[^>]*>" heads "${text}")
  set(found "")
  foreach(head IN LISTS heads)
    string(REGEX MATCHALL "(typename|class)[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*" parameters "${head}")
    foreach(parameter IN LISTS parameters)
      string(REGEX REPLACE "^(typename|class)[ \t\r\n]+" "" name "${parameter}")
      if(name MATCHES "Store" OR text MATCHES "[^A-Za-z0-9_]${name}[ \t]*(const[ \t]*)?&&?[ \t]*store[^A-Za-z0-9_]")
        list(APPEND found "${name}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The core.
set(core "${ROOT}/Sources/CorvickCore")
sources("${core}" core_files)
foreach(relative IN LISTS core_files)
  string(REGEX MATCH "^[^/]+" folder "${relative}")
  if(relative STREQUAL folder)
    continue() # a file at the top of the core belongs to no layer and includes what it likes
  endif()
  if(NOT DEFINED core_layer_${folder})
    list(APPEND failures "Sources/CorvickCore/${relative}: the folder ${folder} has no place in the layer order")
    continue()
  endif()
  include_lines("${core}/${relative}" lines)
  foreach(line IN LISTS lines)
    check_system_header(CorvickCore "${folder}" "${relative}" "${line}")
    if(line MATCHES "[\"<]Corvick/")
      list(APPEND failures "Sources/CorvickCore/${relative}: the core includes the application: ${line}")
    elseif(line MATCHES "[\"<]CorvickCore/([^/]+)/")
      set(target "${CMAKE_MATCH_1}")
      if(NOT DEFINED core_layer_${target})
        list(APPEND failures "Sources/CorvickCore/${relative}: includes ${target}, which has no place in the layer order")
      elseif(core_layer_${target} GREATER core_layer_${folder})
        list(APPEND failures "Sources/CorvickCore/${relative}: ${folder} includes the later folder ${target}: ${line}")
      endif()
    endif()
  endforeach()
  if(core_layer_${folder} LESS core_layer_Store)
    store_stand_ins("${core}/${relative}" stand_ins)
    foreach(name IN LISTS stand_ins)
      list(APPEND failures "Sources/CorvickCore/${relative}: ${folder} sits below Store and takes the template parameter ${name} as a stand-in for the store")
    endforeach()
  endif()
endforeach()

# The application. A screen area is its own folder: UI/<Area>.
set(app "${ROOT}/Sources/Corvick")
sources("${app}" app_files)
foreach(relative IN LISTS app_files)
  string(REGEX MATCH "^(UI/[^/]+|[^/]+)" folder "${relative}")
  if(relative STREQUAL folder)
    continue() # the program's main, at the top, includes what it likes
  endif()
  if(NOT DEFINED app_layer_${folder})
    list(APPEND failures "Sources/Corvick/${relative}: the folder ${folder} has no place in the application's order")
    continue()
  endif()
  if(folder MATCHES "^UI/")
    screen_store_writes("${app}/${relative}" writes)
    foreach(write IN LISTS writes)
      list(APPEND failures "Sources/Corvick/${relative}: a screen edits the store itself (it asks its port): ${write}")
    endforeach()
  endif()
  include_lines("${app}/${relative}" lines)
  foreach(line IN LISTS lines)
    check_system_header(Corvick "${folder}" "${relative}" "${line}")
    if(folder MATCHES "^UI/" AND line MATCHES "[\"<]CorvickCore/(${screens_never_core})\\.hpp")
      list(APPEND failures "Sources/Corvick/${relative}: a screen includes the send path ${CMAKE_MATCH_1} (it sends through its port): ${line}")
    endif()
    if(folder MATCHES "^UI/" AND line MATCHES "[\"<]CorvickCore/(${screens_never_edit})\\.hpp")
      list(APPEND failures "Sources/Corvick/${relative}: a screen includes the store edit ${CMAKE_MATCH_1} (it asks its port): ${line}")
    endif()
    if(NOT line MATCHES "[\"<]Corvick/(UI/[^/]+|[^/]+)/")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    if(NOT DEFINED app_layer_${target})
      list(APPEND failures "Sources/Corvick/${relative}: includes ${target}, which has no place in the application's order")
    elseif(app_layer_${target} GREATER app_layer_${folder})
      list(APPEND failures "Sources/Corvick/${relative}: ${folder} includes the later folder ${target}: ${line}")
    elseif(folder MATCHES "^UI/" AND target MATCHES "^(${screens_never})$")
      list(APPEND failures "Sources/Corvick/${relative}: a screen includes ${target} (it takes an interface the application implements): ${line}")
    elseif(folder STREQUAL "UI/Kit" AND NOT target STREQUAL "UI/Kit")
      list(APPEND failures "Sources/Corvick/${relative}: the kit includes ${target} (it links the core alone): ${line}")
    endif()
  endforeach()
endforeach()

# The packages.
file(GLOB packages RELATIVE "${ROOT}/Packages" "${ROOT}/Packages/*")
foreach(package IN LISTS packages)
  if(NOT IS_DIRECTORY "${ROOT}/Packages/${package}")
    continue()
  endif()
  sources("${ROOT}/Packages/${package}" package_files)
  foreach(relative IN LISTS package_files)
    include_lines("${ROOT}/Packages/${package}/${relative}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "<${system_headers}>" AND NOT package STREQUAL "Foundation")
        list(APPEND failures "Packages/${package}/${relative}: a system header outside Foundation (ask it through a small function): ${line}")
      elseif(line MATCHES "[\"<](CorvickCore|Corvick)/")
        list(APPEND failures "Packages/${package}/${relative}: a package includes the core or the application: ${line}")
      elseif(line MATCHES "[\"<]([A-Za-z]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(target STREQUAL package OR NOT IS_DIRECTORY "${ROOT}/Packages/${target}")
          continue()
        endif()
        if(package STREQUAL "Foundation")
          list(APPEND failures "Packages/Foundation/${relative}: Foundation includes another package: ${line}")
        elseif(NOT target STREQUAL "Foundation")
          list(APPEND failures "Packages/${package}/${relative}: ${package} includes another package than Foundation: ${line}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# Relative includes, in the core, the application and the packages.
set(roots "Corvick|CorvickCore")
foreach(package IN LISTS packages)
  if(IS_DIRECTORY "${ROOT}/Packages/${package}")
    string(APPEND roots "|${package}")
  endif()
endforeach()
file(GLOB_RECURSE project_files RELATIVE "${ROOT}" "${ROOT}/Sources/*.cpp" "${ROOT}/Sources/*.hpp" "${ROOT}/Sources/*.h"
     "${ROOT}/Packages/*.cpp" "${ROOT}/Packages/*.hpp" "${ROOT}/Packages/*.h")
foreach(relative IN LISTS project_files)
  include_lines("${ROOT}/${relative}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"" AND NOT line MATCHES "\"(${roots})/" AND NOT line MATCHES "\"[A-Za-z0-9_]+\\.moc\"")
      list(APPEND failures "${relative}: a relative include (name the file from its tree's root): ${line}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(LENGTH failures count)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "${count} include(s) break the layer order:\n  ${report}")
endif()
message(STATUS "Layer order holds for ${ROOT}")
