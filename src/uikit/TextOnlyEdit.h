#pragma once

#include <QPlainTextEdit>

namespace orvane {

// A plain-text editor that takes only the text of what is pasted or dropped. Qt's own insertion reads the first
// of the offered formats without asking whether there is one, and the desktop's clipboard offers none when its owner
// is gone or too slow to list them (as with a very large copy): that read crashed the app.
class TextOnlyEdit : public QPlainTextEdit {
public:
    explicit TextOnlyEdit(QWidget* parent = nullptr);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

} // namespace orvane
