// "What I learned" as the main window hosts it: a proposed rule is the job page's proposal view.
import QtQuick
import Corvick.Job
import Corvick.Learned

LearnedScreen {
    id: root
    property var shell
    property string routeId

    model: shell.screenModel("learned", routeId)
    ruleComponent: Component {
        RuleProposalView { actions: root.model.ruleActions }
    }
    Component.onDestruction: shell.releaseScreenModel(model)
}
