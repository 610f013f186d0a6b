// Hosting the chat panel and the command palette in the main window.
#include "Corvick/App/ChatHosting.hpp"

#include "Corvick/UI/Chat/ChatScreens.hpp"
#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/ShellDestinations.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

namespace {

// The application's one dictation controller behind the screens' seam.
ChatUI::ChatDictation dictation()
{
    ChatUI::ChatDictation seam;
    seam.finish = [](const QString &field, bool cancel, std::function<void()> then) {
        Voice::VoiceInput::shared().finish(field, cancel, std::move(then));
    };
    seam.start = [](const QString &field, std::function<void(const QString &)> commit) {
        Voice::VoiceInput::shared().start(field, std::move(commit));
    };
    return seam;
}

QList<ChatContextRef> references(const QList<ChatReference> &shown)
{
    QList<ChatContextRef> refs;
    for (const ChatReference &ref : shown)
        refs.append({ref.kind, ref.id, ref.label});
    return refs;
}

} // namespace

ChatHosting::ChatHosting(Store &store, ChatHost *host, ChatUI::CommandPaletteModel::Compose compose,
                         MainWindowModel &window, People::PeopleModel &people, QSettings *settings, bool demoChatDrop,
                         QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_compose(std::move(compose))
    , m_window(window)
    , m_people(people)
    , m_chat(store, ChatModel(), host)
    , m_panel(store, m_chat, [this, settings, demoChatDrop] {
        ChatUI::ChatPanelModel::Options options;
        options.settings = settings;
        options.dictation = dictation();
        options.open = [this](const ChatAction &action) { m_window.openChatAction(action); };
        options.dropOverlayPinned = demoChatDrop;
        return options;
    }())
{
    ShellDestinations::add(AppRoute::Kind::chat, QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Chat/ChatScreen.qml")));
    ShellDestinations::setPaletteScreen(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Chat/CommandPaletteSheet.qml")));
    ChatUI::ChatScreens::instance()->setPanel(&m_panel);

    const auto takePeople = [this] { m_panel.setPeople(m_people.names(), m_people.mine()); };
    connect(&m_people, &People::PeopleModel::changed, this, takePeople);
    takePeople();
    const auto context = [this] {
        const QList<ChatContextRef> shown = references(m_window.chatContext());
        // Beside a job's own page the chat is about that job.
        std::optional<ChatContextRef> page;
        if (m_window.routeKind() == u"loop")
            for (const ChatContextRef &ref : shown)
                if (ref.kind == u"job")
                    page = ref;
        m_panel.setContext(shown, page);
    };
    connect(&m_window, &MainWindowModel::routeChanged, this, context);
    connect(&m_window, &MainWindowModel::selectionChanged, this, context);
    connect(&m_store, &Store::loopsChanged, this, context);
    context();
    // Before the sheet's own bindings see the flag: the palette's model is there when it loads.
    connect(&m_window, &MainWindowModel::paletteChanged, this, &ChatHosting::paletteChanged);
    connect(&m_window, &MainWindowModel::chatFieldWanted, &m_panel, &ChatUI::ChatPanelModel::requestFieldFocus);
    paletteChanged();
}

ChatHosting::~ChatHosting()
{
    ChatUI::ChatScreens::instance()->setPanel(nullptr);
    ChatUI::ChatScreens::instance()->setPalette(nullptr);
    m_chat.setHost(nullptr);
    delete m_palette;
}

void ChatHosting::paletteChanged()
{
    if (!m_window.palette()) {
        if (m_palette) {
            ChatUI::ChatScreens::instance()->setPalette(nullptr);
            // Closing may come from inside the palette's own call (a choice); let that return first.
            m_palette->deleteLater();
            m_palette = nullptr;
        }
        return;
    }
    if (m_palette) {
        m_palette->textChangedOutside();
        return;
    }
    // Each presentation starts afresh: agent, time and error are the palette's own.
    ChatUI::CommandPaletteModel::Options options;
    options.dictation = dictation();
    options.compose = m_compose;
    options.choose = [this](const PaletteChoice &choice) { m_window.choosePalette(choice); };
    options.dismiss = [this] { m_window.setPalette(false); };
    options.readText = [this] { return m_window.paletteText(); };
    options.writeText = [this](const QString &text) { m_window.setPaletteText(text); };
    for (const PersonRow &row :
         PeopleDirectory::build(PeopleDirectory::input(m_store, m_people.names(), m_people.mine()))) {
        Person person;
        person.id = row.person.id;
        person.name = row.person.name;
        options.people.append(person);
    }
    options.autoListen = m_window.paletteVoice();
    m_palette = new ChatUI::CommandPaletteModel(m_store, std::move(options), this);
    ChatUI::ChatScreens::instance()->setPalette(m_palette);
}

} // namespace Corvick
