// Accessor macros for the store's fields, so each field is declared in one line.
#pragma once

// An observable field: reading is free; assigning or editing in place waits for a save under way
// (`beforeChange`), sends `aboutToChange()` before and `<name>Changed()` after, even when the value
// is equal, and marks the field changed since the last committed save (`noteChanged`; an
// assignment is also told to `noteAssigned`).
// The signal itself is declared by hand in the class's signals section (moc does not expand
// macros).
#define CORVICK_OBSERVABLE(Type, name, Name) CORVICK_OBSERVABLE_EDITED_AS(Type, name, Name, edit##Name)

// The same, with the edit in place named `EditName`.
#define CORVICK_OBSERVABLE_EDITED_AS(Type, name, Name, EditName)                                                       \
public:                                                                                                                \
    [[nodiscard]] const Type &name() const                                                                             \
    {                                                                                                                  \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    void set##Name(Type value)                                                                                         \
    {                                                                                                                  \
        beforeChange();                                                                                                \
        m_##name = std::move(value);                                                                                   \
        noteChanged(&m_##name);                                                                                        \
        noteAssigned(&m_##name);                                                                                       \
        Q_EMIT name##Changed();                                                                                        \
    }                                                                                                                  \
    /* Changes the value in place; counts as an assignment. */                                                         \
    template <typename Edit> decltype(auto) EditName(Edit &&edit)                                                      \
    {                                                                                                                  \
        beforeChange();                                                                                                \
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

// A field that changes silently. A save copies what it writes of these fields before its
// transaction (`planSave`), and the next save writes them again where they differ, so a change
// made during a save off the main thread waits for nothing.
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

// An observable list of records with identifiers, whose rows a save writes one by one where it
// can. Beside what CORVICK_OBSERVABLE gives (assigning the whole list, or editing it whole, which
// the store's `noteChanged` and `noteAssigned` count as a change of every row; the whole-list edit
// is `editAll<Name>`, named apart from the one-record `edit<Record>`: it makes the next save
// rewrite every row and drops the identifier index, so a change to one record never uses it): the
// position of the first
// record with an identifier, an edit of the record at one position and an append, which keep the
// identifier index current and tell the save which rows changed (and the store's `noteEdited`, before
// the changed signal, which record). An edit that changes a record's
// identifier, its group (`indexGroup`: the steps of one job, whose positions `<name>InGroup`
// gives) or the time its rows are read back in (`storedOrder`) counts as a change of every row; so
// does appending an identifier already in use. `<name>Journal` numbers the changes, so that a reader
// keeping a copy of the list brings over only the records changed since it last looked.
#define CORVICK_RECORDS(Record, name, Name)                                                                            \
public:                                                                                                                \
    /* Changes the record at `position` in place. */                                                                   \
    template <typename Edit> void edit##Record(qsizetype position, Edit &&edit)                                        \
    {                                                                                                                  \
        beforeChange();                                                                                                \
        m_changed.insert(&m_##name);                                                                                   \
        Record &record = m_##name[position];                                                                           \
        const QString id = record.id;                                                                                  \
        const auto order = storedOrder(record);                                                                        \
        const std::optional<QString> group = indexGroup(record);                                                       \
        const auto done = qScopeGuard([&] {                                                                            \
            if (record.id == id && storedOrder(record) == order && indexGroup(record) == group) {                      \
                m_##name##Rows.mark(id);                                                                               \
                m_##name##Journal.edited(id);                                                                          \
                noteEdited(&m_##name, position);                                                                       \
            } else {                                                                                                   \
                noteChanged(static_cast<const void *>(&m_##name));                                                     \
                m_##name##Rows.markAll();                                                                              \
                m_##name##Journal.changedWhole();                                                                      \
                m_##name##Index.drop();                                                                                \
            }                                                                                                          \
            Q_EMIT name##Changed();                                                                                    \
        });                                                                                                            \
        std::forward<Edit>(edit)(record);                                                                              \
    }                                                                                                                  \
    /* Changes the records at `positions` in place, each as edit##Record would, with one changed */                    \
    /* signal for them all: a change to many records that leaves the others as they are. */                            \
    template <typename Edit> void edit##Name##At(const QList<qsizetype> &positions, Edit &&edit)                       \
    {                                                                                                                  \
        if (positions.isEmpty())                                                                                       \
            return;                                                                                                    \
        beforeChange();                                                                                                \
        m_changed.insert(&m_##name);                                                                                   \
        bool whole = false;                                                                                            \
        for (const qsizetype position : positions) {                                                                   \
            Record &record = m_##name[position];                                                                       \
            const QString id = record.id;                                                                              \
            const auto order = storedOrder(record);                                                                    \
            const std::optional<QString> group = indexGroup(record);                                                   \
            edit(record);                                                                                              \
            if (whole || record.id != id || storedOrder(record) != order || indexGroup(record) != group) {             \
                whole = true;                                                                                          \
                continue;                                                                                              \
            }                                                                                                          \
            m_##name##Rows.mark(id);                                                                                   \
            m_##name##Journal.edited(id);                                                                              \
            noteEdited(&m_##name, position);                                                                           \
        }                                                                                                              \
        if (whole) {                                                                                                   \
            noteChanged(static_cast<const void *>(&m_##name));                                                         \
            m_##name##Rows.markAll();                                                                                  \
            m_##name##Journal.changedWhole();                                                                          \
            m_##name##Index.drop();                                                                                    \
        } else if (positions.size() > 1) {                                                                             \
            noteEditedMany(&m_##name);                                                                                 \
        }                                                                                                              \
        Q_EMIT name##Changed();                                                                                        \
    }                                                                                                                  \
    void append##Record(Record record)                                                                                 \
    {                                                                                                                  \
        beforeChange();                                                                                                \
        m_changed.insert(&m_##name);                                                                                   \
        m_##name.append(std::move(record));                                                                            \
        if (m_##name##Index.appended(m_##name, groupOf##Record)) {                                                     \
            m_##name##Rows.mark(m_##name.constLast().id);                                                              \
            m_##name##Journal.edited(m_##name.constLast().id);                                                         \
            m_##name##Rows.markGrown();                                                                                \
            noteEdited(&m_##name, m_##name.size() - 1);                                                                \
        } else {                                                                                                       \
            noteChanged(static_cast<const void *>(&m_##name));                                                         \
            m_##name##Rows.markAll();                                                                                  \
            m_##name##Journal.changedWhole();                                                                          \
        }                                                                                                              \
        Q_EMIT name##Changed();                                                                                        \
    }                                                                                                                  \
    /* The position of the first record with exactly this identifier. */                                               \
    [[nodiscard]] std::optional<qsizetype> name##Position(const QString &id) const                                     \
    {                                                                                                                  \
        return m_##name##Index.find(m_##name, id, groupOf##Record);                                                    \
    }                                                                                                                  \
    /* The positions of the records of one group, in list order. */                                                    \
    [[nodiscard]] QList<qsizetype> name##InGroup(const QString &key) const                                             \
    {                                                                                                                  \
        return m_##name##Index.group(m_##name, key, groupOf##Record);                                                  \
    }                                                                                                                  \
    /* Which records changed one by one since a serial it gave (RecordJournal). */                                     \
    [[nodiscard]] const RecordJournal &name##Journal() const                                                           \
    {                                                                                                                  \
        return m_##name##Journal;                                                                                      \
    }                                                                                                                  \
    /* The positions of each identifier and of each group, when the index stands. */                                   \
    [[nodiscard]] std::optional<IdIndex::Shared> indexed##Name() const                                                 \
    {                                                                                                                  \
        return m_##name##Index.shared();                                                                               \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    static std::optional<QString> groupOf##Record(const Record &record)                                                \
    {                                                                                                                  \
        return indexGroup(record);                                                                                     \
    }                                                                                                                  \
    /* Whole-list changes: every row changes; a list given whole is indexed at once. */                                \
    void noteChanged(const QList<Record> *field)                                                                       \
    {                                                                                                                  \
        noteChanged(static_cast<const void *>(field));                                                                 \
        m_##name##Rows.markAll();                                                                                      \
        m_##name##Journal.changedWhole();                                                                              \
        m_##name##Index.drop();                                                                                        \
    }                                                                                                                  \
    void noteAssigned(const QList<Record> *)                                                                           \
    {                                                                                                                  \
        m_##name##Index.rebuild(m_##name, groupOf##Record);                                                            \
    }                                                                                                                  \
    mutable IdIndex m_##name##Index;                                                                                   \
    RecordJournal m_##name##Journal;                                                                                   \
    ChangedRows m_##name##Rows;                                                                                        \
    CORVICK_OBSERVABLE_EDITED_AS(QList<Record>, name, Name, editAll##Name)
