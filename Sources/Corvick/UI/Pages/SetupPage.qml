// The setup flow as the main window shows it, at the demo step when one is forced, with the
// work-apps panel on the accounts step.
import QtQuick
import Corvick.Setup
import Corvick.WorkApps

SetupScreen {
    id: root
    property var shell
    property string demoStep

    model: shell.setupModel(demoStep)
    workAppsComponent: model.workApps ? workAppsPanel : null
    Component.onDestruction: shell.releaseScreenModel(model)

    Component {
        id: workAppsPanel
        WorkAppsPanel { model: root.model.workApps }
    }
}
