# A step's status is read and written through its lifecycle, never as a word (cmake -DROOT=<source dir>
# -P StepStatusCheck.cmake): outside the word table (CorvickCore/Domain/StepStatus.cpp) and the
# lifecycle (CorvickCore/Ledger/StepLifecycle.cpp), no line of Sources/ compares a `status` with a
# step's word written as a literal ("pending", u"sent", QLatin1String("stale"), …), nor assigns one
# to a `status` member. Code reads `StepLifecycle::status(step)`, or the named tests
# (`Step::awaitsApproval`, `Step::completesDependency`), and moves a step with the lifecycle.
#
# Two records of other kinds keep their own status words, some the same as a step's: a chat
# proposal (`action.status`: "pending", "applied") and the phone line's messages and calls
# (`message.status`, `call.status`, `summary.status`: "sent", "failed", …). A line whose `status`
# belongs to one of those receivers is theirs. StepStatusCheckPlanted.cmake plants each form and
# sees the check fail.

cmake_minimum_required(VERSION 3.25)

set(words "pending|failed|sending|sent|opened|unknown|rejected|answered|doneByYou|stale|later|watching|resolved|cancelled|superseded")
set(literal "(QLatin1String|QLatin1StringView|QStringLiteral|QStringView|QString|QByteArrayLiteral)?[ \t]*\\(?[ \t]*(u|u8|U|L)?\"(${words})\"")
# `status` as a whole name, alone or a member.
set(status_name "(^|[^A-Za-z0-9_])status")
set(others "(action|message|call|summary)[ \t]*(\\.|->)[ \t]*status")
set(exempt "CorvickCore/Domain/StepStatus.cpp|CorvickCore/Ledger/StepLifecycle.cpp")

string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)
# A line as the code has it, less its ";" (the failures are a list).
function(show line out)
  string(REPLACE "${semicolon}" "" line "${line}")
  string(REPLACE "${open}" "[" line "${line}")
  string(REPLACE "${close}" "]" line "${line}")
  string(STRIP "${line}" line)
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

set(failures "")
file(GLOB_RECURSE files RELATIVE "${ROOT}/Sources" "${ROOT}/Sources/*.cpp" "${ROOT}/Sources/*.hpp" "${ROOT}/Sources/*.h")
foreach(relative IN LISTS files)
  if(relative MATCHES "^(${exempt})$")
    continue()
  endif()
  # One list item per line: the code's ";", "[" and "]", which a list would read, stand in as
  # control characters meanwhile.
  file(READ "${ROOT}/Sources/${relative}" text)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "status")
      continue()
    endif()
    string(REGEX REPLACE "${others}" "" own "${line}")
    if(own MATCHES "${status_name}[ \t]*(==|!=)[ \t]*${literal}" OR own MATCHES "${literal}[ \t]*\\)?[ \t]*(==|!=)[^${semicolon}]*${status_name}([^A-Za-z0-9_]|$)")
      show("${line}" shown)
      list(APPEND failures "Sources/${relative}: a step status compared with a word: ${shown}")
    elseif(own MATCHES "(\\.|->)[ \t]*status[ \t]*=[ \t]*${literal}")
      show("${line}" shown)
      list(APPEND failures "Sources/${relative}: a step status assigned a word: ${shown}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(LENGTH failures count)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "${count} line(s) spell a step status as a word (read it with StepLifecycle::status, move it with StepLifecycle):\n  ${report}")
endif()
message(STATUS "No step status is spelled as a word in ${ROOT}/Sources")
