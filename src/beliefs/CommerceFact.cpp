#include "beliefs/CommerceFact.h"

#include "beliefs/SealedText.h"

namespace orvane {

std::optional<QString> CommerceFact::readableParaphrase() const
{
    return readableText(paraphrase);
}

} // namespace orvane
