/*
 * Puts off building the suggestion-texts model and its card until the section is first shown, then
 * keeps both for later appearances.
 */
#include "settings/SuggestionTextsSection.h"

#include "session/JwtClaims.h"
#include "settings/SuggestionTexts.h"
#include "settings/SuggestionTextsCard.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

SuggestionTextsSection::SuggestionTextsSection(EngineClient& engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void SuggestionTextsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore from minimised, and
    // builds nothing. `m_texts` also tells that the card is made already, so a later show adds no
    // second one.
    if (event->spontaneous() || m_texts)
        return;
    m_texts = new SuggestionTexts(QStringLiteral("settings"), &currentSessionAccount,
                                  SuggestionTexts::liveFetch(m_engine), SuggestionTexts::liveSave(m_engine), this);
    m_card = new SuggestionTextsCard(m_texts);
    layout()->addWidget(m_card);
    // Made during this appearance, the card appears now and loads.
    m_card->show();
}

} // namespace orvane
