#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;

namespace orvane {

class OVButton;
class OVParagraph;
class NoteEditor;

// A short note in the user's own words, kept within `limit` Unicode scalars as it is typed or pasted:
// a multi-line field growing from one line to four, a notice at the limit (or saying why a control character keeps
// the note from going), a cancel button and Send.
// Return sends, Shift+Return or Alt+Return breaks the line, Escape cancels. The field never closes
// itself; its owner removes it. Takes keyboard focus when shown.
class FlagNoteField : public QWidget {
    Q_OBJECT
public:
    FlagNoteField(qint64 limit, const QString& prompt, const QString& cancelTitle,
                  std::function<void(const QString& note)> onSend, std::function<void()> onCancel,
                  QWidget* parent = nullptr);

    qint64 limit() const { return m_limit; }
    // Cuts the text back at once when the new limit is lower.
    void setLimit(qint64 limit);

    QString text() const;
    // Without blanks and line breaks at either end; absent when nothing remains.
    std::optional<QString> trimmedText() const;
    bool atLimit() const;

    // Why the note cannot be sent as it stands (a control character in it); none when it can.
    std::optional<QString> problem() const;
    // Hands the trimmed text to `onSend`; does nothing while it is absent or the note holds what it may not.
    void send();

    QPlainTextEdit* editor() const;
    QLabel* notice() const { return m_notice; }
    OVButton* sendButton() const { return m_send; }
    OVButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textEdited();
    void refresh();
    void refreshColors();

    qint64 m_limit;
    std::function<void(const QString&)> m_onSend;
    std::function<void()> m_onCancel;
    NoteEditor* m_editor = nullptr;
    QLabel* m_notice = nullptr;
    OVButton* m_cancel = nullptr;
    OVButton* m_send = nullptr;
    bool m_clamping = false;
};

// "Noted: “note”", or "Noted: " and the label when the flag went without a note.
QString notedLineText(const QString& label, const std::optional<QString>& note);

// Confirms a sent flag: a check mark and the noted text, at most two lines.
class FlagNotedLine : public QWidget {
    Q_OBJECT
public:
    FlagNotedLine(const QString& label, const std::optional<QString>& note, QWidget* parent = nullptr);

    QString text() const;

private:
    void refreshSymbol();

    QLabel* m_symbol = nullptr;
    OVParagraph* m_text = nullptr;
};

} // namespace orvane
