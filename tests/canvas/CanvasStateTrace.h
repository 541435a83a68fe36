#pragma once

#include "QtPrinters.h"
#include "canvas/CanvasState.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace orvane::test {

// Records a canvas state's published changes in order, as "field=value", one per changed(). A
// changed() that moved no field or several, or a field's own signal that does not pair with its
// change, fails the running test.
class CanvasStateTrace {
public:
    explicit CanvasStateTrace(CanvasState& state)
        : m_state(state)
        , m_last(snapshot(state))
    {
        QObject::connect(&state, &CanvasState::changed, &m_context, [this] { onChanged(); });
        const std::pair<const char*, void (CanvasState::*)()> own[] = {
            {"content", &CanvasState::contentChanged},
            {"purchasesOpen", &CanvasState::purchasesOpenChanged},
            {"buyFocusRequest", &CanvasState::buyFocusRequestChanged},
            {"lens", &CanvasState::lensChanged},
            {"pinnedPersonId", &CanvasState::pinnedPersonIdChanged},
            {"paletteOpen", &CanvasState::paletteOpenChanged},
            {"searchQuery", &CanvasState::searchQueryChanged},
            {"syncRequest", &CanvasState::syncRequestChanged},
        };
        for (const auto& [name, signal] : own) {
            QObject::connect(&state, signal, &m_context,
                             [this, field = QString::fromLatin1(name)] { m_ownSignals << field; });
        }
    }

    ~CanvasStateTrace()
    {
        // Every change of a field with its own signal emitted that signal too, in the same order.
        QStringList expected;
        for (const QString& change : std::as_const(changes)) {
            const QString field = change.section(u'=', 0, 0);
            if (field != u"buyQuery" && field != u"buyFocused")
                expected << field;
        }
        EXPECT_EQ(m_ownSignals, expected);
    }

    // The ten fields in their declared order.
    static QStringList snapshot(const CanvasState& s)
    {
        const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
        static const QString kContent[] = {QStringLiteral("canvas"), QStringLiteral("facts"), QStringLiteral("you")};
        return {
            QStringLiteral("content=") + kContent[static_cast<int>(s.content())],
            QStringLiteral("purchasesOpen=") + flag(s.purchasesOpen()),
            QStringLiteral("buyFocusRequest=") + QString::number(s.buyFocusRequest()),
            QStringLiteral("buyQuery=") + s.buyQuery(),
            QStringLiteral("buyFocused=") + flag(s.buyFocused()),
            QStringLiteral("lens=") + rawValue(s.lens()),
            QStringLiteral("pinnedPersonId=") + s.pinnedPersonId().value_or(QStringLiteral("none")),
            QStringLiteral("paletteOpen=") + flag(s.paletteOpen()),
            QStringLiteral("searchQuery=") + s.searchQuery(),
            QStringLiteral("syncRequest=") + QString::number(s.syncRequest()),
        };
    }

    QStringList changes;

private:
    void onChanged()
    {
        const QStringList now = snapshot(m_state);
        QStringList moved;
        for (qsizetype i = 0; i < now.size(); ++i) {
            if (now[i] != m_last[i])
                moved << now[i];
        }
        EXPECT_EQ(moved.size(), 1) << "one changed() per field change, got " << moved.join(u", ").toStdString();
        changes << moved;
        m_last = now;
    }

    CanvasState& m_state;
    QStringList m_last;
    QStringList m_ownSignals;
    QObject m_context;
};

// The changes `action` makes to a fresh state that `setup`, when given, prepared first.
inline QStringList changesOf(const std::function<void(CanvasState&)>& setup,
                             const std::function<void(CanvasState&)>& action)
{
    CanvasState state;
    if (setup)
        setup(state);
    CanvasStateTrace trace(state);
    action(state);
    return trace.changes;
}

} // namespace orvane::test
