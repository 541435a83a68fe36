/*
 * Keeps the unfinished end of a byte stream between chunks and hands out lines as their line feeds
 * arrive, dropping an unfinished one that grows too long.
 */
#include "foundation/text/LineSplitter.h"

namespace orvane {

LineSplitter::LineSplitter(qsizetype maxPending, AfterDrop afterDrop)
    : m_maxPending(maxPending)
    , m_afterDrop(afterDrop)
{
}

void LineSplitter::append(QByteArrayView chunk, const LineHandler& onLine)
{
    if (m_skipping) {
        const qsizetype end = chunk.indexOf('\n');
        if (end < 0)
            return;
        chunk = chunk.sliced(end + 1);
        m_skipping = false;
    }
    m_buffer.append(chunk);
    qsizetype start = 0;
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n', start)) {
        // The view points into the buffer: the handler must copy what it keeps and not append to
        // this splitter.
        onLine(QByteArrayView(m_buffer).sliced(start, end - start));
        start = end + 1;
    }
    m_buffer.remove(0, start);
    if (m_buffer.size() > m_maxPending) {
        m_buffer.clear();
        m_skipping = m_afterDrop == AfterDrop::skipRestOfLine;
    }
}

} // namespace orvane
