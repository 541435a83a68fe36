#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <optional>

class QHBoxLayout;

namespace orvane {

class Chip;

// A person's topics under a summary: one capsule chip each, 4 apart, in a row that scrolls sideways without
// scroll bars. Shows nothing at all when no topic is left.
class TopicChips : public QScrollArea {
    Q_OBJECT
public:
    explicit TopicChips(const std::optional<QStringList>& topics, QWidget* parent = nullptr);

    // The topics that are not empty, in order.
    static QStringList kept(const std::optional<QStringList>& topics);

    void setTopics(const std::optional<QStringList>& topics);
    const std::optional<QStringList>& topics() const { return m_topics; }
    QList<Chip*> chips() const { return m_chips; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    std::optional<QStringList> m_topics;
    QWidget* m_row = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QList<Chip*> m_chips;
};

} // namespace orvane
