// Accessor macros for the store's fields, so each field is declared in one line.
#pragma once

// An observable field: reading is free; assigning or editing in place sends `aboutToChange()`
// before and `<name>Changed()` after, even when the value is equal, and marks the field changed
// since the last committed save. The signal itself is declared
// by hand in the class's signals section (moc does not expand macros).
#define CORVICK_OBSERVABLE(Type, name, Name)                                                                           \
public:                                                                                                                \
    [[nodiscard]] const Type &name() const                                                                             \
    {                                                                                                                  \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    void set##Name(Type value)                                                                                         \
    {                                                                                                                  \
        Q_EMIT aboutToChange();                                                                                        \
        m_##name = std::move(value);                                                                                   \
        noteChanged(&m_##name);                                                                                        \
        Q_EMIT name##Changed();                                                                                        \
    }                                                                                                                  \
    /* Changes the value in place; counts as an assignment. */                                                         \
    template <typename Edit> decltype(auto) edit##Name(Edit &&edit)                                                    \
    {                                                                                                                  \
        Q_EMIT aboutToChange();                                                                                        \
        noteChanged(&m_##name);                                                                                        \
        struct Notify                                                                                                  \
        {                                                                                                              \
            Store *store;                                                                                              \
            ~Notify() { Q_EMIT store->name##Changed(); }                                                               \
        } notify{this};                                                                                                \
        return std::forward<Edit>(edit)(m_##name);                                                                     \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type m_##name

// A field that changes silently.
#define CORVICK_PLAIN(Type, name)                                                                                      \
public:                                                                                                                \
    [[nodiscard]] const Type &name() const                                                                             \
    {                                                                                                                  \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    [[nodiscard]] Type &name()                                                                                         \
    {                                                                                                                  \
        return m_##name;                                                                                               \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type m_##name
