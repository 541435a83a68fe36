/*
 * Writes a name into a QLabel, as plain text or, when the name carries the email icon, as rich
 * text with an inline picture of the symbol before the escaped name. A follower object, a child of
 * the label, keeps the last name and filters the label's events, so the picture is drawn again
 * after a palette or font change. Later calls for the same label find that follower and only hand
 * it the new name.
 */
#include "canvas/NameTextLabel.h"

#include "uikit/SymbolImage.h"

#include <QBuffer>
#include <QEvent>
#include <QFontInfo>
#include <QLabel>

namespace orvane {

namespace {

const QString kEmailSymbol = QStringLiteral("envelope");
const QString kEmailSymbolName = QStringLiteral("email address");

// The symbol as an inline PNG, drawn for the label's current colour, size and screen.
QString symbolSource(const QLabel& label, int side)
{
    const QColor color = label.palette().color(label.foregroundRole());
    const QPixmap pixmap = symbolPixmap(kEmailSymbol, color, side, label.devicePixelRatioF());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixmap.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

void render(QLabel& label, const NameText& name)
{
    // The format is set before the text, so a name such as "<b>Al</b>" is shown letter for letter.
    // Clearing the accessible name drops the one an earlier icon name may have left on the label.
    if (!name.emailIcon) {
        label.setTextFormat(Qt::PlainText);
        label.setText(name.text);
        label.setAccessibleName(QString());
        return;
    }
    // Resolved through QFontInfo because a font sized in points reports no pixel size of its own.
    const int side = QFontInfo(label.font()).pixelSize();
    // white-space: pre keeps the name's own spaces, which rich text would otherwise fold.
    label.setTextFormat(Qt::RichText);
    // One arg(side) fills both places marked %2. The symbol's name and the person's name go in
    // together in the last call, so a name containing "%1" is not taken for a placeholder.
    label.setText(QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%2\" align=\"middle\" alt=\"%3\">"
                                 "<span style=\"white-space: pre\"> %4</span>")
                      .arg(symbolSource(label, side))
                      .arg(side)
                      .arg(kEmailSymbolName, name.text.toHtmlEscaped()));
    label.setAccessibleName(kEmailSymbolName + u' ' + name.text);
}

// Redraws the symbol when the label's colour or font changes (appearance switches, restyling).
class NameTextFollower : public QObject {
    Q_OBJECT
public:
    explicit NameTextFollower(QLabel& label)
        : QObject(&label)
        , m_label(label)
    {
        label.installEventFilter(this);
    }

    void show(const NameText& name)
    {
        m_name = name;
        render(m_label, m_name);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_label && m_name.emailIcon
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange))
            render(m_label, m_name);
        return QObject::eventFilter(watched, event);
    }

private:
    // The label is the follower's parent and deletes it, so the reference does not outlive the
    // label.
    QLabel& m_label;
    NameText m_name;
};

} // namespace

void showNameText(QLabel& label, const NameText& name)
{
    auto* follower = label.findChild<NameTextFollower*>(QString(), Qt::FindDirectChildrenOnly);
    if (!follower)
        follower = new NameTextFollower(label);
    follower->show(name);
}

} // namespace orvane

#include "NameTextLabel.moc"
