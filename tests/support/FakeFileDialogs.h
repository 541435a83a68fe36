#pragma once

#include "platform/gui/FileDialogs.h"

#include <QList>
#include <QStringList>

namespace orvane::testing {

// Answers each save question with `answer` (none = the user cancelled) and records what was asked.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Question {
        QString title;
        QString suggestedName;
        QString suffix;
        QString filter;
    };

    std::optional<QString> answer;

    std::optional<QString> chooseSaveLocation(const QString& title, const QString& suggestedName, const QString& suffix,
                                              const QString& filter) override
    {
        questions.append({title, suggestedName, suffix, filter});
        return answer;
    }

    QList<Question> questions;
};

} // namespace orvane::testing
