// The kit's rules that QML binds to: initials, the sparkle outline, source symbols, the drag
// payload and the press springs. Every answer is computed here; QML only passes values in.
#pragma once

#include <QFont>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

namespace Corvick::Kit {

class KitHelpers : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Kit)
    QML_SINGLETON
    /// @brief The MIME type of dragged job and person references.
    Q_PROPERTY(QString dragMimeType READ dragMimeType CONSTANT)
    /// @brief SpringAnimation constants of a text button's press (response 0.22 s, damping 0.6).
    Q_PROPERTY(qreal buttonSpring READ buttonSpring CONSTANT)
    Q_PROPERTY(qreal buttonDamping READ buttonDamping CONSTANT)
    /// @brief SpringAnimation constants of an icon button's press (response 0.22 s, damping 0.55).
    Q_PROPERTY(qreal iconSpring READ iconSpring CONSTANT)
    Q_PROPERTY(qreal iconDamping READ iconDamping CONSTANT)

public:
    explicit KitHelpers(QObject *parent = nullptr);
    static KitHelpers *create(QQmlEngine *, QJSEngine *);

    /// @brief An avatar's initials for a name ("" when no word starts with a letter).
    Q_INVOKABLE [[nodiscard]] QString initials(const QString &name) const;
    /// @brief The symbol of a source given by its stored word ("" for an unknown word).
    Q_INVOKABLE [[nodiscard]] QString sourceSymbol(const QString &sourceWord) const;
    /// @brief Drag.mimeData for a job or person reference.
    Q_INVOKABLE [[nodiscard]] QVariantMap dragData(const QString &kind, const QString &id) const;

    [[nodiscard]] QString dragMimeType() const;
    [[nodiscard]] qreal buttonSpring() const;
    [[nodiscard]] qreal buttonDamping() const;
    [[nodiscard]] qreal iconSpring() const;
    [[nodiscard]] qreal iconDamping() const;
};

class Type : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// @brief 13 px semibold: titles and button labels.
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    /// @brief 13 px regular.
    Q_PROPERTY(QFont body READ body CONSTANT)
    /// @brief 12 px regular.
    Q_PROPERTY(QFont callout READ callout CONSTANT)
    /// @brief 11 px regular.
    Q_PROPERTY(QFont subheadline READ subheadline CONSTANT)
    /// @brief 10 px regular.
    Q_PROPERTY(QFont caption READ caption CONSTANT)
    /// @brief 12 px semibold (the tag label's 11.5 rounded to whole pixels).
    Q_PROPERTY(QFont tag READ tag CONSTANT)
    /// @brief A family whose digits 0-9 are all one width: the UI font's when they are, else monospace.
    Q_PROPERTY(QString figures READ figures CONSTANT)

public:
    explicit Type(QObject *parent = nullptr);
    static Type *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] static QFont font(int pixelSize, bool semibold);
    [[nodiscard]] QFont headline() const { return font(13, true); }
    [[nodiscard]] QFont body() const { return font(13, false); }
    [[nodiscard]] QFont callout() const { return font(12, false); }
    [[nodiscard]] QFont subheadline() const { return font(11, false); }
    [[nodiscard]] QFont caption() const { return font(10, false); }
    [[nodiscard]] QFont tag() const { return font(12, true); }
    [[nodiscard]] QString figures() const;
};

} // namespace Corvick::Kit
