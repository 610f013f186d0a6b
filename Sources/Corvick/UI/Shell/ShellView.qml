// The main window's content: the setup flow, or the shell of sidebar, screen and side chat.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Shell

Rectangle {
    id: root

    required property MainWindowModel shell
    required property SidebarModel sidebar

    // While true the hosted screens and the setup flow's screen wait, so a new window draws its
    // sidebar at once; the main window holds them until its first frame is on screen.
    property bool screensHeld: false

    color: Theme.window
    implicitWidth: 1440
    implicitHeight: 900

    onScreensHeldChanged: {
        if (root.screensHeld)
            return
        bareScreen.reload()
        cardScreen.reload()
        chatScreen.reload()
        setupScreen.load()
    }

    // Pickers, their menus and tooltips in the theme's colours.
    ThemePalette { window: root.Window.window }

    // The hosted screen of a route, or the empty card without one.
    component Host: Loader {
        property url screen
        property string routeId
        active: screen.toString() !== ""
        visible: active
        Component.onCompleted: reload()
        onScreenChanged: reload()
        onRouteIdChanged: reload()
        function reload() {
            if (screen.toString() !== "" && !root.screensHeld)
                setSource(screen, { shell: root.shell, routeId: routeId })
        }
    }

    Item {
        objectName: "setupFlow"
        anchors.fill: parent
        visible: root.shell.showSetup

        CKButton {
            objectName: "setupBack"
            visible: root.shell.setupRerun
            x: 12; y: 12
            kind: ButtonLook.Ghost
            symbol: "chevron.left"
            text: "Settings"
            ToolTip.text: "Back (Ctrl+[)"
            ToolTip.visible: hovered
            onClicked: root.shell.setupBack()
        }
        Loader {
            id: setupScreen
            objectName: "setupScreen"
            anchors.fill: parent
            anchors.topMargin: root.shell.setupRerun ? 56 : 0
            active: root.shell.showSetup && root.shell.setupScreen.toString() !== ""
            // A fresh screen each time the flow shows ("Run setup again" shows it later).
            Component.onCompleted: load()
            onActiveChanged: load()
            function load() {
                if (!active)
                    source = ""
                else if (!root.screensHeld)
                    setSource(root.shell.setupScreen, { shell: root.shell, demoStep: root.shell.demoSetupStep })
            }
        }
        Text {
            visible: root.shell.setupScreen.toString() === ""
            anchors.centerIn: parent
            text: "Setup"
            font.pixelSize: 19
            font.weight: Font.DemiBold
            color: Theme.ink
        }
    }

    // The data folder is held by another Corvick (or can't be used): its reason, nothing else.
    Column {
        objectName: "heldFolder"
        visible: root.shell.heldReason !== ""
        anchors.centerIn: parent
        width: Math.min(parent.width - 96, 520)
        spacing: 14
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28; height: 28
            name: "lock.fill"
            color: Theme.ink2
        }
        Text {
            objectName: "heldReason"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.shell.heldReason
            font.pixelSize: 15
            color: Theme.ink
        }
    }

    Row {
        objectName: "shell"
        anchors.fill: parent
        visible: !root.shell.showSetup && root.shell.heldReason === ""
        onVisibleChanged: if (visible) root.shell.appear()
        Component.onCompleted: if (visible) root.shell.appear()

        Sidebar {
            objectName: "sidebar"
            width: 224
            height: parent.height
            shell: root.shell
            model: root.sidebar
        }

        Item {
            id: main
            objectName: "mainColumn"
            width: parent.width - 224 - (chatColumn.visible ? chatColumn.width + handle.width : 0)
            height: parent.height

            Item {
                anchors.fill: parent
                anchors.topMargin: root.shell.topSpace
                visible: !root.shell.inCard
                Host {
                    id: bareScreen
                    objectName: "bareScreen"
                    anchors.fill: parent
                    screen: root.shell.inCard ? "" : root.shell.destination
                    routeId: root.shell.routeId
                }
            }

            Card {
                objectName: "card"
                visible: root.shell.inCard
                radius: 16
                anchors.fill: parent
                anchors.topMargin: root.shell.topSpace + 14
                anchors.rightMargin: 16
                anchors.bottomMargin: 16

                Item {
                    width: main.width - 16
                    height: main.height - root.shell.topSpace - 30

                    Row {
                        id: header
                        x: 18; y: 12
                        height: 32
                        spacing: 8
                        CKButton {
                            objectName: "backButton"
                            visible: root.shell.canGoBack
                            kind: ButtonLook.Ghost
                            symbol: "chevron.left"
                            text: root.shell.backLabel
                            ToolTip.text: "Back (Ctrl+[)"
                            ToolTip.visible: hovered
                            onClicked: root.shell.goBack()
                        }
                        Text {
                            objectName: "title"
                            visible: text !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.shell.headerTitle
                            font.pixelSize: 19
                            font.weight: Font.DemiBold
                            color: Theme.ink
                            textFormat: Text.PlainText
                        }
                    }
                    Host {
                        id: cardScreen
                        objectName: "cardScreen"
                        anchors.fill: parent
                        anchors.topMargin: header.y + header.height + 6
                        screen: root.shell.inCard ? root.shell.destination : ""
                        routeId: root.shell.routeId
                    }
                }
            }

            IconButton {
                objectName: "chatToggle"
                visible: root.shell.floatingToggleShown
                anchors.right: parent.right
                anchors.rightMargin: 18 + 16
                y: root.shell.topSpace + 14 + 12
                symbol: "bubble.left.and.bubble.right"
                help: "Chat with Corvick (Ctrl+L)"
                onTriggered: root.shell.toggleChat()
            }
        }

        ChatResizeHandle {
            id: handle
            objectName: "resizeHandle"
            visible: root.shell.sideChatShown
            height: parent.height
            shell: root.shell
        }

        Item {
            id: chatColumn
            objectName: "sideChat"
            visible: root.shell.sideChatShown
            width: root.shell.shownChatWidth(root.width)
            height: parent.height
            Host {
                id: chatScreen
                anchors.fill: parent
                anchors.topMargin: 28
                screen: chatColumn.visible ? root.shell.chatScreen : ""
            }
        }
    }

    // The command palette, as a sheet over the window while it is open. A popup opens only in a
    // window, so the sheet follows the flag a turn later, once the view is in one: a launch straight
    // into the palette asks before that.
    readonly property bool paletteShown: root.shell.palette && root.shell.paletteScreen.toString() !== ""
                                         && root.Window.window !== null
    onPaletteShownChanged: Qt.callLater(root.followPalette)
    Component.onCompleted: Qt.callLater(root.followPalette)
    function followPalette() {
        if (root.paletteShown && !paletteSheet.opened)
            paletteSheet.open()
        else if (!root.paletteShown && paletteSheet.visible)
            paletteSheet.close()
    }

    Popup {
        id: paletteSheet
        objectName: "paletteSheet"
        modal: true
        x: Math.round((root.width - width) / 2)
        y: 80
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: root.shell.palette = false
        background: Rectangle { color: Theme.canvas; radius: 12; border.color: Theme.line }
        contentItem: Loader {
            objectName: "paletteScreen"
            active: root.shell.palette
            source: root.shell.paletteScreen
        }
    }
}
