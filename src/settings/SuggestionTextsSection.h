#pragma once

#include <QWidget>

namespace orvane {

class EngineClient;
class SuggestionTexts;
class SuggestionTextsCard;

// The People page's suggestion-texts section: the card over a consent model of the source "settings",
// made the first time the section appears and kept while the section lives.
class SuggestionTextsSection : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionTextsSection(EngineClient& engine, QWidget* parent = nullptr);

    // Absent before the first appearance.
    SuggestionTexts* texts() const { return m_texts; }
    SuggestionTextsCard* card() const { return m_card; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    EngineClient& m_engine;
    SuggestionTexts* m_texts = nullptr;
    SuggestionTextsCard* m_card = nullptr;
};

} // namespace orvane
