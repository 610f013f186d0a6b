// The addresses of a list's items, for the interfaces that take views of items kept elsewhere.
#pragma once

#include <QList>

namespace CorvickTest {

template <typename T> QList<const T *> pointers(const QList<T> &items)
{
    QList<const T *> result;
    result.reserve(items.size());
    for (const T &item : items)
        result.append(&item);
    return result;
}

} // namespace CorvickTest
