// The rules of one dictatable text input (VoiceField.qml): its microphone button, its live words
// and message row, where dictated words go in, and its place in the controller's focus list.
#pragma once

#include "Corvick/UI/Voice/VoiceInput.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace Corvick::Voice {

class VoiceFieldModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The field identifier used with the controller ("chat", "draft-<step>", ...).
    Q_PROPERTY(QString fieldId READ fieldId WRITE setFieldId NOTIFY fieldIdChanged)
    /// @brief The input's text as shown; dictated words are inserted into it.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// @brief Whether the input has keyboard focus (registers the field for the push-to-talk chord).
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
    /// @brief The input's cursor, in UTF-16 units of `text`.
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
    /// @brief Whether the surrounding view is enabled.
    Q_PROPERTY(bool inputEnabled READ inputEnabled WRITE setInputEnabled NOTIFY stateChanged)
    /// @brief The dictation controller; the application's one unless set.
    Q_PROPERTY(Corvick::Voice::VoiceInput *voice READ voice WRITE setVoice NOTIFY voiceChanged)
    /// @brief True while this field dictates.
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    /// @brief The live words under the input; empty hides the line.
    Q_PROPERTY(QString partialText READ partialText NOTIFY stateChanged)
    /// @brief The message row's text; empty hides the row.
    Q_PROPERTY(QString messageText READ messageText NOTIFY stateChanged)
    /// @brief Whether the microphone button can be pressed.
    Q_PROPERTY(bool micEnabled READ micEnabled NOTIFY stateChanged)
    /// @brief The button's symbol: "stop.fill" while this field dictates, else "mic".
    Q_PROPERTY(QString micSymbol READ micSymbol NOTIFY stateChanged)
    /// @brief The button's accessible name.
    Q_PROPERTY(QString micLabel READ micLabel NOTIFY stateChanged)
    /// @brief The button's help text.
    Q_PROPERTY(QString helpText READ helpText CONSTANT)
    /// @brief Where the next dictated words go, in UTF-16 units.
    Q_PROPERTY(int offset READ offset NOTIFY offsetChanged)

public:
    explicit VoiceFieldModel(QObject *parent = nullptr);
    ~VoiceFieldModel() override;

    [[nodiscard]] QString fieldId() const { return m_fieldId; }
    void setFieldId(const QString &fieldId);
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    [[nodiscard]] int cursorPosition() const { return m_cursorPosition; }
    void setCursorPosition(int position);
    [[nodiscard]] bool inputEnabled() const { return m_inputEnabled; }
    void setInputEnabled(bool enabled);
    [[nodiscard]] VoiceInput *voice() const;
    void setVoice(VoiceInput *voice);

    [[nodiscard]] bool active() const;
    [[nodiscard]] QString partialText() const;
    [[nodiscard]] QString messageText() const;
    [[nodiscard]] bool micEnabled() const;
    [[nodiscard]] QString micSymbol() const;
    [[nodiscard]] QString micLabel() const;
    [[nodiscard]] QString helpText() const;
    [[nodiscard]] int offset() const { return m_offset; }

    /// @brief The microphone button: finishes this field's dictation, or starts one here.
    Q_INVOKABLE void toggle();
    /// @brief Starts dictation in this field at the cursor (at the end when the input had no focus).
    Q_INVOKABLE void begin();
    /// @brief True when a key press submits: Return or Enter without Shift, outside an input method's composition.
    Q_INVOKABLE static bool isSubmitKey(int key, int modifiers, bool composing);
    /// @brief Where a key press moves the focus: 1 for Tab, -1 for Shift+Tab (Backtab), else 0.
    /// Ctrl or Alt with Tab is left to the window.
    Q_INVOKABLE static int focusStep(int key, int modifiers);

signals:
    void fieldIdChanged();
    void textChanged();
    void focusedChanged();
    void cursorPositionChanged();
    void voiceChanged();
    void stateChanged();
    void offsetChanged();
    // Dictation wrote `text`: the screen stores it as the field's text.
    void edited(const QString &text);
    // The input should take keyboard focus.
    void focusRequested();
    // After an insertion: the input, if it still has focus, places its cursor at `position`.
    void cursorRequested(int position);

private:
    void commitPiece(const QString &piece);
    void follow(VoiceInput *voice);
    void registerFocus();

    QString m_fieldId;
    QString m_text;
    bool m_focused = false;
    int m_cursorPosition = 0;
    bool m_inputEnabled = true;
    QPointer<VoiceInput> m_voice;
    bool m_registered = false;
    int m_offset = 0;
};

// Disables approval controls while their draft is being dictated: `disabled` is true exactly while
// the controller's active field is `field`.
class VoiceApprovalGuard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The guarded field's identifier ("draft-<step>").
    Q_PROPERTY(QString field READ field WRITE setField NOTIFY changed)
    /// @brief The dictation controller; the application's one unless set.
    Q_PROPERTY(Corvick::Voice::VoiceInput *voice READ voice WRITE setVoice NOTIFY changed)
    /// @brief True while the field is under dictation.
    Q_PROPERTY(bool disabled READ disabled NOTIFY changed)

public:
    explicit VoiceApprovalGuard(QObject *parent = nullptr);
    [[nodiscard]] QString field() const { return m_field; }
    void setField(const QString &field);
    [[nodiscard]] VoiceInput *voice() const;
    void setVoice(VoiceInput *voice);
    [[nodiscard]] bool disabled() const;

signals:
    void changed();

private:
    QString m_field;
    QPointer<VoiceInput> m_voice;
};

} // namespace Corvick::Voice
