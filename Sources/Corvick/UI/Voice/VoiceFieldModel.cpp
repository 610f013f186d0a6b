// One dictatable input's rules over the shared controller.
#include "Corvick/UI/Voice/VoiceFieldModel.hpp"

#include "Corvick/UI/Voice/VoiceKeys.hpp"
#include "CorvickCore/Presenters/VoiceText.hpp"

namespace Corvick::Voice {

VoiceFieldModel::VoiceFieldModel(QObject *parent)
    : QObject(parent)
    , m_voice(&VoiceInput::shared())
{
    follow(m_voice);
}

VoiceFieldModel::~VoiceFieldModel()
{
    // Leaving the screen: the field is no longer focused, and its dictation finishes.
    if (m_registered && m_voice)
        m_voice->unregisterField(m_fieldId);
}

VoiceInput *VoiceFieldModel::voice() const
{
    // A null m_voice falls back to the shared controller, so the readers below can use the result
    // without a null check.
    return m_voice ? m_voice.data() : &VoiceInput::shared();
}

void VoiceFieldModel::setVoice(VoiceInput *voice)
{
    if (voice == m_voice)
        return;
    // Must run while m_voice still points at the old controller, which holds a callback under this
    // field's id. registerFocus() then registers with the new one, but only if the field is
    // focused and has an id.
    if (m_registered && m_voice)
        m_voice->unregisterField(m_fieldId);
    m_registered = false;
    if (m_voice)
        disconnect(m_voice, nullptr, this, nullptr);
    m_voice = voice;
    follow(voice);
    registerFocus();
    emit voiceChanged();
    emit stateChanged();
}

// The field stores none of the controller's state: active(), partialText(), messageText() and
// micEnabled() ask for it on each read. So all four signals lead to stateChanged, which tells
// bindings to read again.
void VoiceFieldModel::follow(VoiceInput *voice)
{
    if (!voice)
        return;
    connect(voice, &VoiceInput::activeFieldChanged, this, &VoiceFieldModel::stateChanged);
    connect(voice, &VoiceInput::partialChanged, this, &VoiceFieldModel::stateChanged);
    connect(voice, &VoiceInput::messageChanged, this, &VoiceFieldModel::stateChanged);
    connect(voice, &VoiceInput::finishingChanged, this, &VoiceFieldModel::stateChanged);
}

void VoiceFieldModel::setFieldId(const QString &fieldId)
{
    if (fieldId == m_fieldId)
        return;
    if (m_registered) {
        // Unregisters under the old id, so it has to come before m_fieldId is overwritten.
        voice()->unregisterField(m_fieldId);
        m_registered = false;
    }
    m_fieldId = fieldId;
    registerFocus();
    emit fieldIdChanged();
    emit stateChanged();
}

void VoiceFieldModel::setText(const QString &text)
{
    // Also ends the loop when an input writes back the text it has just received from textChanged.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void VoiceFieldModel::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (focused) {
        registerFocus();
    } else if (m_registered) {
        m_registered = false;
        voice()->unregisterField(m_fieldId);
    }
    emit focusedChanged();
    emit stateChanged();
}

// Does nothing until the field has both focus and an id, whichever comes first: a field focused
// before its id is set gets registered from setFieldId() instead.
void VoiceFieldModel::registerFocus()
{
    if (!m_focused || m_fieldId.isEmpty())
        return;
    m_registered = true;
    // The controller keeps this callback and may outlive the field; the guarded pointer turns null
    // when the field is destroyed.
    QPointer<VoiceFieldModel> self(this);
    voice()->registerField(m_fieldId, [self] {
        if (self)
            self->begin();
    });
}

void VoiceFieldModel::setCursorPosition(int position)
{
    if (position == m_cursorPosition)
        return;
    m_cursorPosition = position;
    emit cursorPositionChanged();
}

void VoiceFieldModel::setInputEnabled(bool enabled)
{
    if (enabled == m_inputEnabled)
        return;
    m_inputEnabled = enabled;
    emit stateChanged();
}

bool VoiceFieldModel::active() const
{
    // Without the empty check, a field with no id would count as active whenever the controller's
    // active field is empty too.
    return !m_fieldId.isEmpty() && voice()->activeField() == m_fieldId;
}

QString VoiceFieldModel::partialText() const
{
    return active() ? voice()->partial() : QString();
}

QString VoiceFieldModel::messageText() const
{
    const VoiceInput *v = voice();
    if (m_fieldId.isEmpty() || v->messageField() != m_fieldId || v->message().isEmpty())
        return {};
    // The condition groups as (active() || m_focused), so a field's own message is hidden once it
    // is neither dictating nor focused.
    return active() || m_focused ? v->message() : QString();
}

bool VoiceFieldModel::micEnabled() const
{
    // finishing() belongs to the controller, so one field's ending dictation disables the
    // microphone of every field that shares it.
    return m_inputEnabled && !voice()->finishing();
}

QString VoiceFieldModel::micSymbol() const
{
    return active() ? QStringLiteral("stop.fill") : QStringLiteral("mic");
}

QString VoiceFieldModel::micLabel() const
{
    return active() ? QStringLiteral("Stop voice input") : QStringLiteral("Start voice input");
}

QString VoiceFieldModel::helpText() const
{
    return VoiceKeys::helpText();
}

void VoiceFieldModel::toggle()
{
    if (!micEnabled())
        return;
    if (active())
        voice()->finish();
    else
        begin();
}

void VoiceFieldModel::begin()
{
    if (m_fieldId.isEmpty())
        return;
    // The cursor position is reported separately from the text and may lie past its end: with 5
    // characters, a cursor at 9 gives 5. Without focus the words go at the end. The offset is
    // taken before focusRequested, so a cursor move caused by focusing doesn't change it.
    const int end = int(m_text.size());
    m_offset = m_focused ? qBound(0, m_cursorPosition, end) : end;
    emit offsetChanged();
    emit focusRequested();
    QPointer<VoiceFieldModel> self(this);
    voice()->start(m_fieldId, [self](const QString &piece) {
        if (self)
            self->commitPiece(piece);
    });
}

void VoiceFieldModel::commitPiece(const QString &piece)
{
    // The returned point becomes the next offset, so successive pieces follow one another instead
    // of piling up at the starting place.
    const auto [text, point] = VoiceText::insert(piece, m_text, m_offset);
    m_offset = int(point);
    emit offsetChanged();
    if (text != m_text) {
        m_text = text;
        emit textChanged();
        // Sent only for dictated changes; setText() emits textChanged alone, so a listener can
        // tell the two apart.
        emit edited(text);
    }
    // Replacing a TextArea's text puts its cursor at the start: put it after the words instead,
    // which the input does only while it still has focus.
    emit cursorRequested(m_offset);
}

bool VoiceFieldModel::isSubmitKey(int key, int modifiers, bool composing)
{
    // While an input method is composing, Return confirms its candidate and must not submit.
    // Shift+Return is left to the input as well.
    if (composing || (modifiers & Qt::ShiftModifier))
        return false;
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

int VoiceFieldModel::focusStep(int key, int modifiers)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return 0;
    // Shift+Tab may arrive as Key_Backtab or as Key_Tab with Shift, and both give -1. Plain Tab
    // gives 1, and Ctrl+Tab has already returned 0.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier)))
        return -1;
    return key == Qt::Key_Tab ? 1 : 0;
}

VoiceApprovalGuard::VoiceApprovalGuard(QObject *parent)
    : QObject(parent)
{
    // Goes through the setter so that the controller's signal is connected too.
    setVoice(&VoiceInput::shared());
}

VoiceInput *VoiceApprovalGuard::voice() const
{
    return m_voice ? m_voice.data() : &VoiceInput::shared();
}

void VoiceApprovalGuard::setVoice(VoiceInput *voice)
{
    if (voice == m_voice)
        return;
    if (m_voice)
        disconnect(m_voice, nullptr, this, nullptr);
    m_voice = voice;
    // activeFieldChanged is enough here, since disabled() depends only on the active field and
    // m_field.
    if (voice)
        connect(voice, &VoiceInput::activeFieldChanged, this, &VoiceApprovalGuard::changed);
    emit changed();
}

void VoiceApprovalGuard::setField(const QString &field)
{
    if (field == m_field)
        return;
    m_field = field;
    emit changed();
}

bool VoiceApprovalGuard::disabled() const
{
    // A guard with no field set never disables anything, even while no dictation is active.
    return !m_field.isEmpty() && voice()->activeField() == m_field;
}

} // namespace Corvick::Voice
