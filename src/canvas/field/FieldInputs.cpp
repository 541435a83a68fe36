/*
 * Keeps the people in drawing order beside a hash from peer_id to list position, so a lookup need
 * not walk the list, and maps an appearance to light or dark.
 */
#include "canvas/field/FieldInputs.h"

namespace orvane {

ColorScheme colorSchemeOf(Appearance appearance)
{
    return appearance == Appearance::dark || appearance == Appearance::highContrastDark ? ColorScheme::dark
                                                                                        : ColorScheme::light;
}

void FieldInputs::setRelationships(QList<Relationship> relationships)
{
    m_relationships = std::move(relationships);
    m_byID.clear();
    m_byID.reserve(m_relationships.size());
    // Of two entries with one peer_id the first is looked up.
    for (qsizetype i = 0; i < m_relationships.size(); ++i) {
        // insert would overwrite the earlier position, so the check comes first.
        if (!m_byID.contains(m_relationships[i].peer_id))
            m_byID.insert(m_relationships[i].peer_id, i);
    }
}

const Relationship* FieldInputs::byID(const QString& peerId) const
{
    const auto it = m_byID.constFind(peerId);
    // Points into the list, so it holds only until the next setRelationships.
    return it == m_byID.cend() ? nullptr : &m_relationships[*it];
}

} // namespace orvane
