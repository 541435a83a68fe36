#pragma once

// Buyer wire replies kept as JSON next to this header and decoded with the app's own decoders, so a fixture that
// stops decoding fails the test that uses it.
//
//   const CommerceBuyerPick pick = buyerPickFixture("with_route");
//   const CommercePrepareResponse reply = prepareFixture("with_picks");

#include "BuildPaths.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

namespace orvane::testing {

// Entry `name` of the fixture file `file` (under tests/support/buyer/), as JSON.
inline QJsonObject buyerFixtureJson(const QString& file, const QString& name)
{
    QFile source(buildSourceDir() + QStringLiteral("/tests/support/buyer/") + file);
    if (!source.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no fixture file " << file.toStdString();
        return {};
    }
    const QJsonObject all = QJsonDocument::fromJson(source.readAll()).object();
    if (!all.contains(name))
        ADD_FAILURE() << "no fixture " << name.toStdString() << " in " << file.toStdString();
    return all.value(name).toObject();
}

template <class T>
T decodeBuyerFixture(const QString& file, const QString& name)
{
    auto decoded = T::decode(buyerFixtureJson(file, name));
    if (!decoded) {
        ADD_FAILURE() << "fixture " << name.toStdString() << " of " << file.toStdString() << " does not decode";
        return T{};
    }
    return std::move(*decoded);
}

// "full", "minimal", "near", "no_product", "with_detail", "with_route".
inline CommerceBuyerPick buyerPickFixture(const QString& name)
{
    return decodeBuyerFixture<CommerceBuyerPick>(QStringLiteral("picks.json"), name);
}

// "with_picks" (three picks of intent "i1", two with detail pages, price keys on the sheet and two candidates) and
// "pending" (no picks yet, more coming).
inline CommercePrepareResponse prepareFixture(const QString& name)
{
    return decodeBuyerFixture<CommercePrepareResponse>(QStringLiteral("prepare.json"), name);
}

// "pending", "done" and "question".
inline CommerceIntentPicks picksReplyFixture(const QString& name)
{
    return decodeBuyerFixture<CommerceIntentPicks>(QStringLiteral("picks-replies.json"), name);
}

// "question", "rerank", "highlight" and "none".
inline BuyerRefineResponse refineFixture(const QString& name)
{
    return decodeBuyerFixture<BuyerRefineResponse>(QStringLiteral("refine.json"), name);
}

// The pick of `reply` with `id`; a test failure and an empty pick when there is none.
inline CommerceBuyerPick pickOf(const CommercePrepareResponse& reply, const QString& id)
{
    for (const CommerceBuyerPick& pick : *reply.picks) {
        if (pick.id() == id)
            return pick;
    }
    ADD_FAILURE() << "no pick " << id.toStdString();
    return {};
}

} // namespace orvane::testing
