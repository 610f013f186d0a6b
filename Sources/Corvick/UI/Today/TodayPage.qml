// The Today screen as the main window hosts it: the view-model comes from the shell, and the
// selected job's detail is the job page's pane.
import QtQuick
import Corvick.Today
import Corvick.Job

TodayScreen {
    id: today

    property var shell
    property string routeId

    model: shell.screenModel("today", routeId)
    sourceCardScreen: "qrc:/qt/qml/Corvick/Setup/SourceSetupCard.qml"
    // The window's keys (its key table) and the dictation chord.
    composerShortcut: "Ctrl+K"
    chatShortcut: "Ctrl+L"
    dictationChord: "Ctrl+Space"
    Component.onDestruction: shell.releaseScreenModel(model)
    detailComponent: Component {
        JobPane {
            shell: today.shell
            jobID: today.model.selected
            timesAsOf: today.model.listTime
        }
    }
}
