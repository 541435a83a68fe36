#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace orvane {

// Cuts a byte stream into lines at each line feed (the feed is not part of the line). Once the complete
// lines of a chunk are taken, an unfinished line longer than the limit is dropped, which bounds what is
// held to the limit plus one chunk. A last line without its line feed is never delivered.
class LineSplitter {
public:
    enum class AfterDrop {
        // The bytes after a drop begin a line of their own.
        newLine,
        // The rest of a dropped line, up to and including its line feed, is dropped too.
        skipRestOfLine,
    };
    using LineHandler = std::function<void(QByteArrayView line)>;

    LineSplitter(qsizetype maxPending, AfterDrop afterDrop);

    // Hands each line the chunk completes to `onLine`, in order.
    void append(QByteArrayView chunk, const LineHandler& onLine);
    // The bytes of the line still waiting for its line feed.
    qsizetype pendingBytes() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    qsizetype m_maxPending;
    AfterDrop m_afterDrop;
    bool m_skipping = false;
};

} // namespace orvane
