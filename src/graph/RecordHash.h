#pragma once

#include <QHashFunctions>
#include <QList>

#include <optional>

namespace orvane {

// Hashes a record field by field, in field order, consistent with its member-wise equality.
// Doubles need no care here: Qt's qHash(double) already hashes -0.0 as 0.0.
class RecordHash {
public:
    explicit RecordHash(size_t seed)
        : m_seed(seed)
    {
    }

    template <class T>
    RecordHash& add(const T& field)
    {
        m_seed = qHashMulti(m_seed, field);
        return *this;
    }

    // An absent field hashes apart from every present one.
    template <class T>
    RecordHash& add(const std::optional<T>& field)
    {
        add(field.has_value());
        if (field)
            add(*field);
        return *this;
    }

    // A list feeds its length first, so moving an element across a list boundary changes the hash.
    template <class T>
    RecordHash& add(const QList<T>& list)
    {
        add(list.size());
        for (const T& element : list)
            add(element);
        return *this;
    }

    size_t value() const { return m_seed; }

private:
    size_t m_seed;
};

} // namespace orvane
