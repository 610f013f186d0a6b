// The main window's content: the setup flow, or the shell of sidebar, screen and side chat.
// It and what it makes at once import QtQuick alone (no stock controls, layouts or shapes), so the
// window's first frame waits for no more modules than that; the pieces that need more are
// HeldLoaders, made with the screens.
import QtQuick
import Corvick.Kit
import Corvick.Shell

Rectangle {
    id: root

    required property MainWindowModel shell
    required property SidebarModel sidebar

    // While true the hosted screens and the setup flow's screen wait, so a new window draws its
    // sidebar at once; the main window holds them until its first frame is on screen.
    property bool screensHeld: false
    // The least size the screens are laid out at; a smaller window scrolls to them. The setup
    // flow's rail and page fit a narrower window (half a small screen) as they are.
    property size leastSize: Qt.size(0, 0)
    // Setup, Today and Settings lay themselves out in half a small screen (683 px): they keep no
    // wider least size, so they never scroll sideways with the sidebar.
    readonly property bool fitsHalf: root.shell.showSetup || root.shell.routeKind === "today" || root.shell.routeKind === "settings"
    readonly property size frameLeast: fitsHalf ? Qt.size(Math.min(root.leastSize.width, 640), root.leastSize.height)
                                                : root.leastSize
    // True once every screen and held piece is made: at once in a view made unheld, else some
    // turns after the release (they are made one per turn, see HeldPieces).
    property bool screensMade: false

    color: Theme.window
    implicitWidth: 1440
    implicitHeight: 900

    Component.onCompleted: root.screensMade = !root.screensHeld
    // Until the screens are made the owner cannot see what the page's keys would act on.
    Binding { target: root.shell; property: "pageKeysHeld"; value: !root.screensMade }
    // The screen shown is made first, then the side chat; the held pieces follow.
    onScreensHeldChanged: {
        if (root.screensHeld)
            return
        const shown = root.shell.showSetup ? setupScreen : root.shell.inCard ? cardScreen : bareScreen
        HeldPieces.add(shown, true)
        for (const host of [bareScreen, cardScreen, chatScreen, setupScreen]) {
            if (host !== shown)
                HeldPieces.add(host, true)
        }
    }
    Connections {
        target: HeldPieces
        function onAllMade() {
            if (!root.screensHeld)
                root.screensMade = true
        }
    }

    // Pickers, their menus and tooltips in the theme's colours.
    ThemePalette { window: root.Window.window }

    // The hosted screen of a route, or the empty card without one.
    component Host: Loader {
        id: host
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
        // Released: the route's screen, unless a route change made it meanwhile. Made
        // asynchronously, in slices over the next turns (see HeldPieces); a route change later
        // makes its screen at once.
        function make() {
            if (item || screen.toString() === "")
                return
            asynchronous = true
            reload()
            if (status === Loader.Loading)
                HeldPieces.loading(host, true)
        }
        onStatusChanged: {
            if (status === Loader.Loading || !asynchronous)
                return
            asynchronous = false
            HeldPieces.loading(host, false)
        }
    }

    // Below its least size (a tiling compositor gives each of two windows half the screen, and may
    // ignore the window's minimum) the screens keep the least size and the window scrolls to them,
    // so nothing is out of reach; at or above it nothing moves and nothing scrolls.
    Flickable {
        id: frame
        objectName: "shellFrame"
        anchors.fill: parent
        contentWidth: Math.max(width, root.frameLeast.width)
        contentHeight: Math.max(height, root.frameLeast.height)
        interactive: contentWidth > width + 0.5 || contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        clip: interactive

        Item {
            id: page
            width: frame.contentWidth
            height: frame.contentHeight

            Item {
                objectName: "setupFlow"
                anchors.fill: parent
                visible: root.shell.showSetup

                HeldLoader {
                    visible: root.shell.setupRerun
                    x: 12; y: 12
                    held: root.screensHeld
                    piece: "BackButton.qml"
                    values: ({ objectName: "setupBack", shell: root.shell, setup: true })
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
                    function make() {
                        if (!item)
                            load()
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
                    controlsHeld: root.screensHeld
                }

                Item {
                    id: main
                    objectName: "mainColumn"
                    width: parent.width - 224 - (chatColumn.visible ? chatColumn.width + handle.width : 0)
                    height: parent.height

                    // The window manager draws the title bar above the window: no room is kept under one.
                    Item {
                        anchors.fill: parent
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
                        anchors.topMargin: 14
                        anchors.rightMargin: 16
                        anchors.bottomMargin: 16

                        Item {
                            width: main.width - 16
                            height: main.height - 30

                            Row {
                                id: header
                                x: 18; y: 12
                                height: 32
                                spacing: 8
                                HeldLoader {
                                    visible: root.shell.canGoBack
                                    held: root.screensHeld
                                    piece: "BackButton.qml"
                                    values: ({ objectName: "backButton", shell: root.shell, setup: false })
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

                    HeldLoader {
                        id: chatToggle
                        visible: root.shell.floatingToggleShown
                        anchors.right: parent.right
                        anchors.rightMargin: 18 + 16
                        y: 14 + 12
                        held: root.screensHeld
                        piece: "../Kit/IconButton.qml"
                        values: ({ objectName: "chatToggle", symbol: "bubble.left.and.bubble.right",
                                   help: "Chat with Corvick (Ctrl+L)" })
                        Connections {
                            target: chatToggle.item
                            function onTriggered() { root.shell.toggleChat() }
                        }
                    }
                }

                HeldLoader {
                    id: handle
                    visible: root.shell.sideChatShown
                    height: parent.height
                    held: root.screensHeld
                    piece: "ChatResizeHandle.qml"
                    values: ({ objectName: "resizeHandle", shell: root.shell })
                }

                Item {
                    id: chatColumn
                    objectName: "sideChat"
                    visible: root.shell.sideChatShown
                    width: root.shell.shownChatWidth(page.width)
                    height: parent.height
                    Host {
                        id: chatScreen
                        anchors.fill: parent
                        anchors.topMargin: 28
                        screen: chatColumn.visible ? root.shell.chatScreen : ""
                    }
                }
            }

        }
    }

    // Where the window scrolls, thin bars say how much is out of view.
    Rectangle {
        visible: frame.contentWidth > frame.width + 0.5
        x: frame.visibleArea.xPosition * frame.width
        y: parent.height - 6
        width: frame.visibleArea.widthRatio * frame.width
        height: 4
        radius: 2
        color: Theme.ink3
        opacity: 0.5
    }
    Rectangle {
        visible: frame.contentHeight > frame.height + 0.5
        x: parent.width - 6
        y: frame.visibleArea.yPosition * frame.height
        width: 4
        height: frame.visibleArea.heightRatio * frame.height
        radius: 2
        color: Theme.ink3
        opacity: 0.5
    }

    // The command palette's sheet, over everything else.
    HeldLoader {
        anchors.fill: parent
        held: root.screensHeld
        piece: "PaletteSheet.qml"
        values: ({ shell: root.shell })
    }
}
