#pragma once

#include "sources/SourceDescriptor.h"

#include <QWidget>

namespace orvane {

// The "In development" tag of a source still being built for this edition; hidden, taking no room, for every other
// lifecycle.
class SourceLifecycleBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kInDevelopmentText = "In development";

    explicit SourceLifecycleBadge(SourceLifecycle lifecycle, QWidget* parent = nullptr);

    SourceLifecycle lifecycle() const { return m_lifecycle; }
    void setLifecycle(SourceLifecycle lifecycle);
    // The tag's text; empty when nothing is drawn.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SourceLifecycle m_lifecycle;
};

// "Active" or "Inactive" beside a dot lit when active.
class SourceAvailability : public QWidget {
    Q_OBJECT
public:
    explicit SourceAvailability(bool available, QWidget* parent = nullptr);

    bool available() const { return m_available; }
    QString text() const;

private:
    bool m_available;
};

} // namespace orvane
