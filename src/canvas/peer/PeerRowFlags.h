#pragma once

#include "engine/FlagReasons.h"
#include "graph/ExpertiseItem.h"
#include "graph/RecommendItem.h"

#include <QObject>
#include <QString>

#include <optional>

namespace orvane {

// What the sheet's flaggable lists ask of a flag store: the shown flag of an item, the refusal mark, and
// the flag itself. `changed()` follows every change of what it answers.
class PeerRowFlagsBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

template <class Item, class Reason>
class PeerRowFlags : public PeerRowFlagsBase {
public:
    using PeerRowFlagsBase::PeerRowFlagsBase;

    virtual std::optional<Reason> flaggedReason(const Item& item) const = 0;
    virtual std::optional<QString> flaggedNote(const Item& item) const = 0;
    virtual bool isRefused(const Item& item) const = 0;
    virtual void flag(const Item& item, Reason reason, const std::optional<QString>& note) = 0;
};

using ExpertiseFlags = PeerRowFlags<ExpertiseItem, ExpertiseFlagReason>;
using RecommendationFlags = PeerRowFlags<RecommendItem, RecommendationFlagReason>;

// A store's own readers and flag behind the lists' interface, following its `changed()`. The store
// outlives the adapter.
template <class Store, class Item, class Reason>
class StoreRowFlags : public PeerRowFlags<Item, Reason> {
public:
    explicit StoreRowFlags(Store& store, QObject* parent = nullptr)
        : PeerRowFlags<Item, Reason>(parent)
        , m_store(store)
    {
        QObject::connect(&store, &Store::changed, this, &PeerRowFlagsBase::changed);
    }

    std::optional<Reason> flaggedReason(const Item& item) const override { return m_store.flaggedReason(item); }
    std::optional<QString> flaggedNote(const Item& item) const override { return m_store.flaggedNote(item); }
    bool isRefused(const Item& item) const override { return m_store.isRefused(item); }
    void flag(const Item& item, Reason reason, const std::optional<QString>& note) override
    {
        m_store.flag(item, reason, note);
    }

private:
    Store& m_store;
};

// The shared expertise store, as the lists read it.
ExpertiseFlags& sharedExpertiseFlags();
// The shared recommendation store, as the lists read it.
RecommendationFlags* sharedRecommendationFlags();

} // namespace orvane
