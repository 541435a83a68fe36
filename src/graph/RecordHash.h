#pragma once

#include <QHashFunctions>

#include <optional>

namespace orvane {

// Hashes a record field by field, in field order, consistent with its member-wise equality.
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

    size_t value() const { return m_seed; }

private:
    size_t m_seed;
};

} // namespace orvane
