# The layer check seen failing: a small tree that keeps every rule passes it, and the same tree with
# one include planted against one rule fails it, naming that rule.
# cmake -DCHECK=<LayerCheck.cmake> -DWORK=<scratch folder> -P LayerCheckPlanted.cmake

cmake_minimum_required(VERSION 3.25)

# A tree that keeps the rules, each file with the includes its layer may have.
function(write_clean_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/Packages/Foundation/Sources/Foundation/Json.hpp" "#include <QString>\n#include <sys/stat.h>\n")
  file(WRITE "${root}/Packages/PolicyKit/Sources/PolicyKit/Policy.hpp"
       "#include \"Foundation/Json.hpp\"\n#include \"PolicyKit/Other.hpp\"\n")
  file(WRITE "${root}/Packages/ConnectorKit/Sources/ConnectorKit/Recipe.hpp" "#include \"Foundation/Json.hpp\"\n")
  file(WRITE "${root}/Sources/CorvickCore/Domain/Loop.hpp" "#include \"Foundation/Json.hpp\"\n")
  file(WRITE "${root}/Sources/CorvickCore/Ledger/Rules.hpp"
       "#include \"CorvickCore/Domain/Loop.hpp\"\ntemplate <typename Position> void cancel(QList<Step> &steps, Position &&position);\n")
  file(WRITE "${root}/Sources/CorvickCore/Store/Store.hpp" "#include \"CorvickCore/Ledger/Rules.hpp\"\n")
  file(WRITE "${root}/Sources/CorvickCore/Waits/Waits.hpp"
       "#include \"CorvickCore/Store/Store.hpp\"\ntemplate <typename At> void finish(Store &store, At &&at);\n")
  file(WRITE "${root}/Sources/Corvick/Platform/Keychain.hpp" "#include \"CorvickCore/Store/Store.hpp\"\n#include <unistd.h>\n")
  file(WRITE "${root}/Sources/CorvickCore/Persistence/Folder.cpp" "#include <sys/stat.h>\n#include <fcntl.h>\n")
  file(WRITE "${root}/Sources/Corvick/Readers/Quo.hpp" "#include \"Corvick/Platform/Keychain.hpp\"\n")
  file(WRITE "${root}/Sources/Corvick/Senders/Send.hpp" "#include \"Corvick/Readers/Quo.hpp\"\n")
  file(WRITE "${root}/Sources/Corvick/Engine/Engine.hpp" "#include \"Corvick/Senders/Send.hpp\"\n")
  file(WRITE "${root}/Sources/Corvick/UI/Kit/Theme.hpp" "#include \"CorvickCore/Store/Store.hpp\"\n")
  file(WRITE "${root}/Sources/Corvick/UI/Shell/Shell.hpp" "#include \"Corvick/UI/Kit/Theme.hpp\"\n")
  # A screen reading the store in the ways the store-write rule must let through.
  file(WRITE "${root}/Sources/Corvick/UI/Job/Page.cpp"
       "#include \"Corvick/UI/Shell/Shell.hpp\"\n#include \"Page.moc\"\n"
       "const Cursors &state = m_store.state();\n"
       "if (m_store.loops().size() == 1 && store()->config().quoApiKey != key) {}\n"
       "const bool late = m_flow.store().clock().now() >= at;\n"
       "// m_store.save() is the port's to call\n"
       "m_actions->propose(proposal);\n"
       "setCaption(store()->readOnly() ? reason : QString());\n")
  file(WRITE "${root}/Sources/Corvick/App/Main.cpp"
       "#include \"Corvick/Engine/Engine.hpp\"\n#include \"Corvick/UI/Job/Page.hpp\"\n")
  file(WRITE "${root}/Sources/Corvick/main.cpp" "#include \"Corvick/App/Main.hpp\"\n")
  # The screen areas' one list, as the tree has it.
  configure_file("${CMAKE_CURRENT_LIST_DIR}/../../Sources/Corvick/UI/ScreenAreas.cmake"
                 "${root}/Sources/Corvick/UI/ScreenAreas.cmake" COPYONLY)
endfunction()

# name | the file planted (relative to the tree) | its text, added to the file | what the check must say
set(cases
  "core later folder|Sources/CorvickCore/Domain/Loop.hpp|#include \"CorvickCore/Store/Store.hpp\"|Domain includes the later folder Store"
  "core folder without a layer|Sources/CorvickCore/Gadgets/Gadget.hpp|#include <QString>|the folder Gadgets has no place in the layer order"
  "core includes the application|Sources/CorvickCore/Waits/Waits.hpp|#include \"Corvick/Engine/Engine.hpp\"|the core includes the application"
  "template stand-in by parameter|Sources/CorvickCore/Ledger/Rules.hpp|template <typename Records> void endWaits(Records &store)|takes the template parameter Records as a stand-in for the store"
  "template stand-in by name|Sources/CorvickCore/Ledger/Rules.hpp|template <class StoreLike> void stamp(StoreLike &records)|takes the template parameter StoreLike as a stand-in for the store"
  "application later folder|Sources/Corvick/Readers/Quo.hpp|#include \"Corvick/Engine/Engine.hpp\"|Readers includes the later folder Engine"
  "reader includes a sender|Sources/Corvick/Readers/Quo.hpp|#include \"Corvick/Senders/Send.hpp\"|Readers includes the later folder Senders"
  "application folder without a layer|Sources/Corvick/Gadgets/Gadget.hpp|#include <QString>|the folder Gadgets has no place in the application's order"
  "screen area missing from the list|Sources/Corvick/UI/Gadgets/Gadget.hpp|#include \"Corvick/UI/Kit/Theme.hpp\"|the folder UI/Gadgets has no place in the application's order"
  "screen area dropped from the list|Sources/Corvick/UI/ScreenAreas.cmake|string(REPLACE Job Gone CORVICK_SCREEN_LAYERS \"\${CORVICK_SCREEN_LAYERS}\")|the folder UI/Job has no place in the application's order"
  "kit includes the platform|Sources/Corvick/UI/Kit/Theme.hpp|#include \"Corvick/Platform/Keychain.hpp\"|the kit includes Platform"
  "kit includes a screen area|Sources/Corvick/UI/Kit/Theme.hpp|#include \"Corvick/UI/Job/Page.hpp\"|UI/Kit includes the later folder UI/Job"
  "screen area includes a later one|Sources/Corvick/UI/Shell/Shell.hpp|#include \"Corvick/UI/Job/Page.hpp\"|UI/Shell includes the later folder UI/Job"
  "screen includes the engine|Sources/Corvick/UI/Job/Page.cpp|#include \"Corvick/Engine/Engine.hpp\"|a screen includes Engine"
  "screen includes a reader|Sources/Corvick/UI/Shell/Shell.hpp|#include \"Corvick/Readers/Quo.hpp\"|a screen includes Readers"
  "screen edits a job's parties itself|Sources/Corvick/UI/Job/Page.cpp|StoreParties::removeParty(*store(), loopID(), partyID)|a screen edits the store itself"
  "screen saves the store|Sources/Corvick/UI/Job/Page.cpp|    m_store.save()|a screen edits the store itself (it asks its port): m_store.save()"
  "screen sets a store field|Sources/Corvick/UI/Job/Page.cpp|store()->setFreshness(kept)|a screen edits the store itself (it asks its port): store()->setFreshness(kept)"
  "screen edits a store field|Sources/Corvick/UI/Job/Page.cpp|m_flow.store().editFreshness([](QList<SourceFreshness> &records) {})|a screen edits the store itself (it asks its port): m_flow.store().editFreshness"
  "screen records a source's outcome|Sources/Corvick/UI/Job/Page.cpp|m_store.recordFreshness(QStringLiteral(\"mail\"), error)|a screen edits the store itself (it asks its port): m_store.recordFreshness"
  "screen assigns a plain field|Sources/Corvick/UI/Job/Page.cpp|m_store.todayLastSeen() = m_store.clock().now()|a screen edits the store itself (it asks its port): m_store.todayLastSeen() ="
  "screen changes a plain field in place|Sources/Corvick/UI/Job/Page.cpp|store.frames().insert(loopID, frame)|a screen edits the store itself (it asks its port): store.frames().insert"
  "screen binds a plain field to write it|Sources/Corvick/UI/Job/Page.cpp|Cursors &state = m_store.state()|a screen edits the store itself (it asks its port): Cursors &state = m_store.state()"
  "screen answers a question itself|Sources/Corvick/UI/Job/Page.cpp|        ContextQuestions::answer(*store(), question.id, *value, scope)|a screen edits the store itself (it asks its port): ContextQuestions::answer"
  "screen decides a rule itself|Sources/Corvick/UI/Job/Page.cpp|Corrections::dismissRule(*store(), m_rule->id)|a screen edits the store itself (it asks its port): Corrections::dismissRule"
  "screen stores the setup step itself|Sources/Corvick/UI/Job/Page.cpp|    if (!SetupProgress::setSetupStep(m_store, target))|a screen edits the store itself (it asks its port): if (!SetupProgress::setSetupStep"
  "screen applies a chat card itself|Sources/Corvick/UI/Job/Page.cpp|cardAction([&] { ChatActions::updateChatCard(m_store, chatID(), turnID, actionID, true) })|a screen edits the store itself (it asks its port): cardAction({&} { ChatActions::updateChatCard"
  "screen edits config.json itself|Sources/Corvick/UI/Job/Page.cpp|    SetupConfig::updateConfig(m_store, [&id](Config &config) {|a screen edits the store itself (it asks its port): SetupConfig::updateConfig(m_store, {&id}(Config &config) {"
  "screen files a proposal itself|Sources/Corvick/UI/Job/Page.cpp|Corvick::propose(m_store, proposal)|a screen edits the store itself (it asks its port): Corvick::propose(m_store, proposal)"
  "screen edits a rule itself|Sources/Corvick/UI/Job/Page.cpp|#include \"CorvickCore/Store/StoreUIActions.hpp\"|a screen includes the store edit Store/StoreUIActions"
  "screen edits a routine itself|Sources/Corvick/UI/Job/Page.cpp|#include \"CorvickCore/Routines/RoutineStore.hpp\"|a screen includes the store edit Routines/RoutineStore"
  "screen uses the job actions' store side|Sources/Corvick/UI/Job/Page.cpp|#include \"CorvickCore/Alerts/JobStoreActions.hpp\"|a screen includes the store edit Alerts/JobStoreActions"
  "screen makes its port's store side|Sources/Corvick/UI/Job/Page.cpp|#include \"CorvickCore/Setup/StoreSourceActions.hpp\"|a screen includes the store edit Setup/StoreSourceActions"
  "screen guides a job itself|Sources/Corvick/UI/Job/Page.cpp|#include \"CorvickCore/Evidence/Guidance.hpp\"|a screen includes the store edit Evidence/Guidance"
  "screen sends a batch itself|Sources/Corvick/UI/Job/Page.cpp|#include \"CorvickCore/Gateway/BatchApproval.hpp\"|a screen includes the send path Gateway/BatchApproval"
  "package includes the core|Packages/PolicyKit/Sources/PolicyKit/Policy.hpp|#include \"CorvickCore/Domain/Loop.hpp\"|a package includes the core or the application"
  "package includes another package|Packages/PolicyKit/Sources/PolicyKit/Policy.hpp|#include \"ConnectorKit/Recipe.hpp\"|PolicyKit includes another package than Foundation"
  "Foundation includes a package|Packages/Foundation/Sources/Foundation/Json.hpp|#include \"PolicyKit/Policy.hpp\"|Foundation includes another package"
  "screen includes the engine relative|Sources/Corvick/UI/Job/Page.cpp|#include \"../../Engine/Engine.hpp\"|a relative include"
  "include beside the file|Sources/CorvickCore/Waits/Waits.hpp|#include \"Wait.hpp\"|a relative include"
  "package includes relative|Packages/PolicyKit/Sources/PolicyKit/Policy.hpp|#include \"../ConnectorKit/Recipe.hpp\"|a relative include"
  "store includes a system header|Sources/CorvickCore/Store/Store.hpp|#include <sys/stat.h>|a system header outside Platform"
  "screen includes a system header|Sources/Corvick/UI/Shell/Shell.hpp|#include <pwd.h>|a system header outside Platform"
  "application folder includes a system header|Sources/Corvick/App/Main.cpp|#include <unistd.h>|a system header outside Platform"
  "package includes a system header|Packages/ConnectorKit/Sources/ConnectorKit/Recipe.hpp|#include <sys/timerfd.h>|a system header outside Foundation")

set(passed "Each planted include fails the layer check")
include("${CMAKE_CURRENT_LIST_DIR}/PlantedRun.cmake")
