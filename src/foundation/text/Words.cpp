/*
 * Gathers graphemes into a word and closes it at white space; empty words are skipped, so "a  b"
 * gives two.
 */
#include "foundation/text/Words.h"

#include "foundation/text/UnicodeText.h"

namespace orvane {

QStringList wordsOf(const QString& text)
{
    QStringList words;
    QString word;
    for (const QString& character : graphemes(text)) {
        if (!isWhiteSpace(character)) {
            word += character;
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    // No white space follows a word that ends the text.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

} // namespace orvane
