# The step status check seen failing: a small tree that reads statuses through the lifecycle passes
# it, and the same tree with one line planted that spells a step status as a word fails it.
# cmake -DCHECK=<StepStatusCheck.cmake> -DWORK=<scratch folder> -P StepStatusCheckPlanted.cmake

cmake_minimum_required(VERSION 3.25)

# What the check lets be: the word table and the lifecycle, typed reads, and the other records'
# own words (a rule's "proposed", a chat proposal's "pending", the phone line's "sent").
function(write_clean_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/Sources/CorvickCore/Domain/StepStatus.cpp" "constexpr std::array words{u\"pending\", u\"sent\"};\n")
  file(WRITE "${root}/Sources/CorvickCore/Ledger/StepLifecycle.cpp"
       "bool claim(Step &step) { if (step.status == u\"pending\") step.status = QStringLiteral(\"sending\"); }\n")
  file(WRITE "${root}/Sources/CorvickCore/Gateway/Send.cpp"
       "if (StepLifecycle::status(step) == StepStatus::sent && step.awaitsApproval()) {}\nrule.status == QLatin1String(\"proposed\");\n")
  file(WRITE "${root}/Sources/CorvickCore/Chat/Actions.cpp" "if (action.status != QLatin1String(\"pending\")) return;\naction.status = QStringLiteral(\"pending\");\n")
  file(WRITE "${root}/Sources/Corvick/Readers/Phone.cpp" "if (message.status == u\"sent\" || message.status == u\"failed\") {}\n")
  file(WRITE "${root}/Sources/Corvick/UI/Job/Page.cpp" "const QString status = QStringLiteral(\"Not checked\");\nm_sendStatus == u\"sending\";\n")
endfunction()

# name | the file planted (relative to the tree) | its text, added to the file | what the check must say
set(cases
  "member compared|Sources/Corvick/UI/Job/Page.cpp|if (step.status == u\"sent\")|a step status compared with a word"
  "pointer compared with a Latin-1 word|Sources/CorvickCore/Gateway/Send.cpp|return current->status != QLatin1String(\"failed\")|a step status compared with a word"
  "word on the left|Sources/CorvickCore/Gateway/Send.cpp|if (QStringLiteral(\"stale\") == steps.at(i).status)|a step status compared with a word"
  "a status text compared|Sources/CorvickCore/Waits/Wait.cpp|bool isDone(const QString &status) { return status == u\"doneByYou\" }|a step status compared with a word"
  "member assigned|Sources/CorvickCore/Evidence/Settle.cpp|step.status = QStringLiteral(\"doneByYou\")|a step status assigned a word"
  "designated member|Sources/CorvickCore/Demo/Seed.cpp|Step{.status = u\"watching\"_s}|a step status assigned a word")

set(passed "Each planted line fails the step status check")
include("${CMAKE_CURRENT_LIST_DIR}/PlantedRun.cmake")
