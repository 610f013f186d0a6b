// The palette's rules. The text lives with the main window so that the field and dictation write
// one value; the palette reads it afresh for every choice it computes.
#include "Corvick/UI/Chat/CommandPaletteModel.hpp"

#include "CorvickCore/Presenters/VoiceText.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

namespace Corvick::ChatUI {

namespace {

const QString paletteField = QStringLiteral("composer");
constexpr int autoListenDelayMs = 300;

} // namespace

int PaletteChoicesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_choices.size());
}

QVariant PaletteChoicesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PaletteChoice &choice = m_choices.at(index.row());
    switch (role) {
    case ChoiceIDRole:
        return choice.id();
    case SymbolRole:
        return choice.kind == PaletteChoice::Kind::handOff ? QStringLiteral("paperplane")
                                                           : QStringLiteral("arrow.up.right");
    case Qt::DisplayRole:
    case TitleRole:
        return choice.title();
    default:
        return {};
    }
}

QHash<int, QByteArray> PaletteChoicesModel::roleNames() const
{
    return {{ChoiceIDRole, "choiceID"}, {SymbolRole, "symbol"}, {TitleRole, "title"}};
}

void PaletteChoicesModel::setChoices(const QList<PaletteChoice> &choices)
{
    if (choices == m_choices)
        return;
    if (choices.size() != m_choices.size()) {
        beginResetModel();
        m_choices = choices;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (!(choices.at(i) == m_choices.at(i))) {
            m_choices[i] = choices.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
}

CommandPaletteModel::CommandPaletteModel(Store &store, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_options(std::move(options))
    , m_picker(m_options.clock ? *m_options.clock : store.clock(), m_options.zone)
    , m_choices(new PaletteChoicesModel(this))
{
    if (!m_options.readText) {
        auto held = std::make_shared<QString>();
        m_options.readText = [held] { return *held; };
        m_options.writeText = [held](const QString &text) { *held = text; };
    }
    m_picker.setValue((m_options.clock ? *m_options.clock : store.clock()).now().addSecs(3600));
    connect(&m_picker, &Kit::DateTimeFieldModel::valueChanged, this, &CommandPaletteModel::atChanged);
    m_autoListen.setSingleShot(true);
    m_autoListen.setInterval(autoListenDelayMs);
    connect(&m_autoListen, &QTimer::timeout, this, &CommandPaletteModel::startListening);
    m_seenText = text();
    m_choices->setChoices(currentChoices());
}

CommandPaletteModel::~CommandPaletteModel() = default;

QString CommandPaletteModel::text() const
{
    return m_options.readText();
}

void CommandPaletteModel::setText(const QString &text)
{
    if (text != m_options.readText())
        m_options.writeText(text);
    textChangedOutside();
}

void CommandPaletteModel::textChangedOutside()
{
    const QString now = text();
    if (now == m_seenText)
        return;
    m_seenText = now;
    Q_EMIT textChanged();
    m_choices->setChoices(currentChoices());
    Q_EMIT choicesChanged();
}

void CommandPaletteModel::setRunner(const QString &runner)
{
    if (runner == m_runner || (runner != QLatin1String("claude") && runner != QLatin1String("codex")))
        return;
    m_runner = runner;
    Q_EMIT runnerChanged();
}

void CommandPaletteModel::setWhen(const QString &when)
{
    if (when == m_when ||
        (when != QLatin1String("now") && when != QLatin1String("run") && when != QLatin1String("remind")))
        return;
    m_when = when;
    Q_EMIT whenChanged();
}

void CommandPaletteModel::setAt(const QDateTime &at)
{
    m_picker.setValue(at);
}

void CommandPaletteModel::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    Q_EMIT workingChanged();
}

void CommandPaletteModel::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

QList<PaletteChoice> CommandPaletteModel::currentChoices() const
{
    return PaletteIntent::parse(text(), m_options.people, m_store.projects().projects);
}

void CommandPaletteModel::opened()
{
    if (m_options.autoListen)
        m_autoListen.start();
}

void CommandPaletteModel::close()
{
    m_autoListen.stop();
    if (m_options.dismiss)
        m_options.dismiss();
}

void CommandPaletteModel::startListening()
{
    QPointer<CommandPaletteModel> self(this);
    // Dictated words go at the end of the text, wherever the cursor is.
    m_options.dictation.start(paletteField, [self](const QString &piece) {
        if (!self)
            return;
        const QString current = self->text();
        self->setText(VoiceText::insert(piece, current, current.size()).first);
    });
}

void CommandPaletteModel::returnPressed()
{
    // A second Return during a hand-off would start a second job and agent run.
    if (m_working)
        return;
    QPointer<CommandPaletteModel> self(this);
    m_options.dictation.finish(paletteField, false, [self] {
        if (!self)
            return;
        const QList<PaletteChoice> choices = self->currentChoices();
        if (!choices.isEmpty())
            self->selectChoice(choices.first());
    });
}

void CommandPaletteModel::select(int row)
{
    if (m_working || row < 0 || row >= m_choices->rowCount())
        return;
    selectChoice(m_choices->choices().at(row));
}

void CommandPaletteModel::selectChoice(const PaletteChoice &selected)
{
    QPointer<CommandPaletteModel> self(this);
    m_options.dictation.finish(paletteField, false, [self, selected] {
        if (self)
            self->selectFinal(selected);
    });
}

void CommandPaletteModel::selectFinal(const PaletteChoice &selected)
{
    if (m_working)
        return;
    // Dictation may have changed the text since the click: keep the choice if it is still listed.
    const QList<PaletteChoice> choices = currentChoices();
    PaletteChoice choice = selected;
    if (!choices.isEmpty()) {
        choice = choices.first();
        for (const PaletteChoice &candidate : choices)
            if (candidate.id() == selected.id()) {
                choice = candidate;
                break;
            }
    }
    if (choice.kind != PaletteChoice::Kind::handOff) {
        // Choosing closes the palette, which may delete this model: call a copy.
        if (const auto choose = m_options.choose)
            choose(choice);
        return;
    }
    if (m_store.isDemoData()) {
        setError(QStringLiteral("Demo data: agent runs are off"));
        return;
    }
    setWorking(true);
    const std::optional<QDateTime> at = m_when == QLatin1String("now") ? std::nullopt : std::optional(this->at());
    // A task handed off is done with: the next palette opens empty, so Return there can't hand the
    // same words off again. Words typed since (in a palette opened meanwhile) stay.
    std::function<void()> forget = [read = m_options.readText, write = m_options.writeText, handed = text()] {
        if (read() == handed)
            write(QString());
    };
    handOff(QPointer<CommandPaletteModel>(this), m_options.compose, choice, m_runner, at, m_when, std::move(forget));
}

QCoro::Task<void> CommandPaletteModel::handOff(QPointer<CommandPaletteModel> self, Compose compose,
                                               PaletteChoice choice, QString runner, std::optional<QDateTime> at,
                                               QString mode, std::function<void()> forget)
{
    std::optional<QString> failure;
    try {
        if (!compose)
            throw CorvickError(QStringLiteral("Agent unavailable"));
        QCoro::Task<QString> composing = compose(choice.text, runner, at, mode);
        co_await std::move(composing);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // Compose throws only CorvickError; anything else still ends the hand-off visibly.
        Q_ASSERT(false);
        failure = QStringLiteral("Couldn't hand off this task.");
    }
    if (!failure)
        forget();
    // The palette may have been closed while the agent ran.
    if (!self)
        co_return;
    if (failure) {
        self->setError(failure);
    } else if (self->m_options.choose) {
        const auto choose = self->m_options.choose;
        choose(choice);
    }
    if (self)
        self->setWorking(false);
}

} // namespace Corvick::ChatUI
