// Renders every UI kit component in each state, light and dark, into PNG files, so a person can look
// at the kit: build/uikit-gallery/gallery-<appearance>.png (or the folder given as the first argument).

#include "BuildPaths.h"
#include "ScreenShots.h"
#include "buyer/BuyerCapsuleButton.h"
#include "buyer/BuyerPillButton.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "flags/MarkWrongRow.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/ElidedLabel.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KbdChip.h"
#include "uikit/KitScrollBars.h"
#include "uikit/MiniRingField.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVStatusDot.h"
#include "uikit/OVToggle.h"
#include "uikit/SegmentedPill.h"
#include "uikit/SymbolButton.h"
#include "uikit/SymbolImage.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace orvane;

namespace {

// Lays the items out from left to right at their own width; the closing stretch takes the spare
// space. The layout reparents the items to the row, so they are deleted with it. With a null
// parent the row itself has no owner until the caller places it in a layout.
QWidget* row(QWidget* parent, const QList<QWidget*>& items, int spacing = 12)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* item : items)
        l->addWidget(item, 0, Qt::AlignVCenter);
    l->addStretch();
    return w;
}

// Returns a widget without a parent that owns both the caption and the item; it is meant to go
// straight into row().
QWidget* captioned(const QString& caption, QWidget* item)
{
    auto* w = new QWidget();
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    l->addWidget(new OVLabel(caption, OVFonts::caption(), OVPalette::inkMuted()));
    l->addWidget(item, 0, Qt::AlignLeft);
    return w;
}

// setDown() gives the pressed look without a mouse event, so the state holds until the page is
// grabbed.
OVButton* button(const QString& text, const OVButtonStyle& style, bool pressed, bool enabled)
{
    auto* b = new OVButton(text, style);
    b->setDown(pressed);
    b->setEnabled(enabled);
    return b;
}

// The order of the columns matters: buildPage() finds the button to focus by its index 3 in this
// row. That button is made just like the one at rest and differs only once main() gives it the
// focus.
QWidget* buttonStates(const QString& text, const OVButtonStyle& style)
{
    return row(nullptr, {captioned("rest", button(text, style, false, true)),
                         captioned("pressed", button(text, style, true, true)),
                         captioned("disabled", button(text, style, false, false)),
                         captioned("focus", button(text, style, false, true))});
}

// Imitates the pointer entering the widget. sendEvent() delivers before it returns, so the event
// can live on the stack. No leave event is sent here, so a widget that records the hover keeps it.
void hover(QWidget* w)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(w, &enter);
}

QWidget* symbolRow()
{
    QList<QWidget*> icons;
    for (const char* name :
         {"xmark", "checkmark", "checkmark.circle.fill", "circle.dashed", "cart.fill", "magnifyingglass",
          "exclamationmark.triangle.fill", "brain.head.profile", "point.3.filled.connected.trianglepath.dotted",
          "envelope", "shippingbox.fill", "questionmark.circle"}) {
        auto* l = new QLabel();
        // color() is read once, here, and the pixels are fixed from then on. The row therefore has
        // to be built anew for each appearance and cannot follow a later change.
        l->setPixmap(symbolPixmap(QString::fromLatin1(name), OVPalette::ink().color(), 16, 2.0));
        l->setToolTip(QString::fromLatin1(name));
        icons.append(l);
    }
    return row(nullptr, icons, 10);
}

// A flaggable list: heading, rows with their menus (one with its note open), a noted line, the rule.
QWidget* markWrongList()
{
    // The rows receive a pointer to this store, so it is static and outlives each page built from
    // it. Its fetch function does nothing; the vocabularies come only from the apply() call below,
    // which runs again for each page.
    static FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    vocabulary.apply(FeedbackVocabularies{{}, {QStringLiteral("too_far")}, std::nullopt, 200});
    auto* list = new QWidget();
    list->setMaximumWidth(520);
    auto* l = new QVBoxLayout(list);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new MarkWrongHeading());
    // Makes new widgets on each call, because a widget can sit in only one row.
    const auto item = [](const QString& title, const QString& detail) {
        return QList<QWidget*>{new OVLabel(title, OVFonts::body(), OVPalette::ink()),
                               new OVLabel(detail, OVFonts::caption(), OVPalette::inkMuted())};
    };
    const QList<TierFlagReason> reasons = allCases<TierFlagReason>();
    const auto labels = [](TierFlagReason r) { return label(r); };
    // Flags chosen in the gallery go nowhere: the handler drops both the reason and the note.
    const auto ignore = [](TierFlagReason, const std::optional<QString>&) {};
    l->addWidget(MarkWrongRow::make<TierFlagReason>(reasons, TierFlagReason::other, labels, {}, false, ignore,
                                                    item("Prefers window seats", "Said in March · 3 sources"),
                                                    &vocabulary));
    auto* typing = MarkWrongRow::make<TierFlagReason>(reasons, TierFlagReason::other, labels, {}, false, ignore,
                                                      item("Lives in Lisbon", "Inferred from receipts"), &vocabulary);
    // The entry has to be chosen before the note field is used: the next line dereferences
    // noteField() directly and so expects the choice to have opened it. The last menu entry is the
    // one taken, so a change to the order of the menu affects this row.
    typing->choose(typing->menu().entries.last());
    typing->noteField()->editor()->setPlainText(QStringLiteral("Moved to Porto last spring"));
    l->addWidget(typing);
    // Not const, unlike the other items, because the noted line is appended to the row's content
    // before the row is made. This row is also the one that starts with a reason already set.
    auto noted = item("Allergic to peanuts", "Said once");
    noted.append(new FlagNotedLine(QStringLiteral("Too far"), QStringLiteral("That was my brother, not me")));
    l->addWidget(MarkWrongRow::make<TierFlagReason>(reasons, TierFlagReason::other, labels, {TierFlagReason::tooFar},
                                                    true, ignore, noted, &vocabulary));
    flaggableEdgeRule(list, true);
    return list;
}

QWidget* noteFieldStates()
{
    auto* empty = new FlagNoteField(
        200, QStringLiteral("What's wrong? Say it in your own words"), QStringLiteral("Cancel"), [](const QString&) {},
        [] {});
    empty->setFixedWidth(260);
    auto* full = new FlagNoteField(
        12, QStringLiteral("Say it"), QStringLiteral("Cancel"), [](const QString&) {}, [] {});
    // The text has 21 characters and the field was made with 12; the first twelve are "Twelve
    // chars". Setting it through the editor brings the field to its limit without any typing.
    full->editor()->setPlainText(QStringLiteral("Twelve chars and more"));
    full->setFixedWidth(260);
    return row(nullptr, {captioned("empty", empty), captioned("at the limit", full),
                         captioned("noted, no note", new FlagNotedLine(QStringLiteral("Too far"), std::nullopt))});
}

// Builds the main gallery page without a parent, so the caller owns it. focusTargets receives
// pointers to controls inside the page, which are valid only as long as the page lives. They are
// only collected here, because focus can be given only after the page is shown.
QWidget* buildPage(QList<QWidget*>& focusTargets)
{
    using namespace OVMetrics;
    auto* page = new QWidget();
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(14);

    // Each title goes into the page's column at once, so a section() call must stand right before
    // the widgets it heads.
    const auto section = [&](const QString& title) {
        col->addWidget(new MonoSectionLabel(title, OVPalette::inkMuted()));
    };

    section("Type");
    col->addWidget(
        row(page, {new OVLabel("Display", OVFonts::display(), OVPalette::ink()),
                   new OVLabel("Title", OVFonts::title(), OVPalette::ink()),
                   new OVLabel("Headline", OVFonts::headline(), OVPalette::ink()),
                   new OVLabel("Body", OVFonts::body(), OVPalette::ink()),
                   new OVLabel("Callout", OVFonts::callout(), OVPalette::inkSecondary()),
                   new OVLabel("mono 11", OVFonts::mono(), OVPalette::inkMuted()),
                   new OVLabel("Serif italic", OVFonts::face("InstrumentSerif-Italic", 20), OVPalette::ink())}));

    section("Primary button");
    col->addWidget(buttonStates("Continue", OVPrimaryButtonStyle()));
    col->addWidget(buttonStates("Compact", OVPrimaryButtonStyle(true)));
    section("Outline button");
    col->addWidget(buttonStates("Not now", OVOutlineButtonStyle()));
    col->addWidget(buttonStates("Compact", OVOutlineButtonStyle(true)));
    section("Text button");
    col->addWidget(buttonStates("Check again", OVTextButtonStyle(OVPalette::accent())));

    // The focus column of each button row is the last button of the row.
    for (auto* b : page->findChildren<OVButton*>()) {
        // From the button, the parent is its captioned() box and the grandparent is the row()
        // widget, whose layout holds four boxes; index 3 is the focus one. The five button rows
        // above thus give five targets. This runs before the hover rows add their own buttons, so
        // the search meets only buttons built by buttonStates().
        if (b->parentWidget() && b->parentWidget()->parentWidget()
            && b->parentWidget()->parentWidget()->layout()->indexOf(b->parentWidget()) == 3)
            focusTargets.append(b);
    }

    section("Toggle");
    auto* on = new OVToggle("On");
    on->setChecked(true);
    auto* off = new OVToggle("Off");
    auto* focusToggle = new OVToggle("Focus");
    // The toggle is appended by hand, since the search above looks only for OVButton.
    focusTargets.append(focusToggle);
    col->addWidget(row(page, {captioned("on", on), captioned("off", off), captioned("focus", focusToggle)}));

    section("Setting row");
    auto* settings = new OVCard(space16, OVPalette::panel(), radius12);
    auto* settingsBody = new QWidget();
    auto* sl = new QVBoxLayout(settingsBody);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    auto* t1 = new OVToggle();
    t1->setChecked(true);
    sl->addWidget(new OVSettingRow(
        "Launch at login", std::optional<QString>("Start Nembry when you log in, so your people stay current."), t1));
    sl->addWidget(new HairlineDivider(OVPalette::rule()));
    sl->addWidget(new OVSettingRow("Appearance", std::nullopt, new SegmentedPill({"System", "Light", "Dark"}, 0)));
    settings->setContent(settingsBody);
    settings->setMaximumWidth(520);
    col->addWidget(settings);

    section("Segmented pill");
    // Besides a normal selection this shows the edge cases: index 5 with only two options, and a
    // pill with no options at all.
    col->addWidget(row(page, {captioned("selection 1", new SegmentedPill({"People", "Purchases", "Facts"}, 1)),
                              captioned("out of range", new SegmentedPill({"One", "Two"}, 5)),
                              captioned("no options", new SegmentedPill({}, 0))}));

    section("Hover rows");
    auto* rows = new QWidget();
    auto* rl = new QVBoxLayout(rows);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(2);
    // The row's click handler is empty and the avatar colour comes from the context text. "other"
    // matches none of the named contexts, so it shows the fallback colour.
    const auto personRow = [](const QString& name, const QString& ctx, bool selected) {
        auto* content = new QWidget();
        auto* l = new QHBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(new AvatarView(name, contextColor(ctx), 24));
        l->addWidget(new OVLabel(name, OVFonts::body(), OVPalette::ink()));
        l->addStretch();
        l->addWidget(new OVLabel(ctx, OVFonts::caption(), OVPalette::inkMuted()));
        return new OVHoverRow(
            selected, [] {}, content);
    };
    rl->addWidget(personRow("Ada Lovelace", "personal", false));
    auto* hovered = personRow("Grace Hopper (hover)", "professional", false);
    rl->addWidget(hovered);
    rl->addWidget(personRow("Alan Turing (selected)", "group", true));
    auto* selectedHovered = personRow("Ana Maria Lopez (selected, hover)", "other", true);
    rl->addWidget(selectedHovered);
    // A control shown only while the pointer is over its row; its space stays when hidden.
    const auto gatedRow = [](const QString& name) {
        auto* content = new QWidget();
        auto* l = new QHBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(new OVLabel(name, OVFonts::body(), OVPalette::ink()));
        l->addStretch();
        auto* dismiss = new OVButton("Dismiss", OVOutlineButtonStyle(true));
        l->addWidget(dismiss);
        auto* row = new OVHoverRow(
            false, [] {}, content);
        row->setContentInteractive(true);
        // The gate is set while the row is built, before hover() is called further down. The row
        // that gets the enter event then shows its button, while its twin above shows only the
        // space kept for it.
        showOnlyWhileHovering(*row, *dismiss);
        return row;
    };
    rl->addWidget(gatedRow("Hover-gated control, pointer off the row"));
    auto* gatedHovered = gatedRow("Hover-gated control (hover)");
    rl->addWidget(gatedHovered);
    rows->setMaximumWidth(520);
    col->addWidget(rows);
    // The events are sent once the rows are in the page. One goes to a plain row, one to a
    // selected row, so that both looks are seen together, and one to the gated row.
    hover(hovered);
    hover(selectedHovered);
    hover(gatedHovered);

    section("Avatars, dots, chips");
    // The names cover a lower-case name, an accented first letter, no name, a single word, and
    // wide letters in a small circle.
    col->addWidget(
        row(page, {new AvatarView(QString("ada lovelace"), OVPalette::contextPersonal(), 40),
                   new AvatarView(QString("élodie durand"), OVPalette::contextProfessional(), 40, OVPalette::accent()),
                   new AvatarView(std::nullopt, OVPalette::contextOther(), 28),
                   new AvatarView(QString("Zoë"), OVPalette::contextGroup(), 16),
                   new AvatarView(QString("WWWWWW WWWWW"), OVPalette::contextGroup(), 22), new OVStatusDot(true, 6),
                   new OVStatusDot(false, 6), new OVStatusDot(true, 10), new KbdChip("⌘1"), new KbdChip("⌘,"),
                   new KbdChip("esc")}));

    section("Tile and rings preview");
    auto* tileBody = new QWidget();
    auto* tl = new QHBoxLayout(tileBody);
    tl->setContentsMargins(0, 0, 0, 0);
    // The metric is converted because setSpacing() takes an int.
    tl->setSpacing(int(space10));
    tl->addWidget(new MiniRingField());
    auto* texts = new QWidget();
    auto* tx = new QVBoxLayout(texts);
    tx->setContentsMargins(0, 0, 0, 0);
    tx->setSpacing(2);
    tx->addWidget(new OVLabel("Open Canvas", OVFonts::bodyStrong(), OVPalette::ink()));
    tx->addWidget(new OVLabel("1,204 people · 37 going quiet", OVFonts::callout(), OVPalette::inkSecondary()));
    tl->addWidget(texts);
    tl->addStretch();
    tl->addWidget(new KbdChip("⌘1"));
    auto* tile = new OVTile(space10, tileBody);
    tile->setMaximumWidth(300);
    col->addWidget(tile);

    section("Mark wrong");
    col->addWidget(markWrongList());
    col->addWidget(noteFieldStates());

    section("Symbols");
    col->addWidget(symbolRow());
    col->addStretch();
    return page;
}

// The kit's controls enabled and disabled, side by side, with the other states the kit draws: outlines, an elided
// name and address, selected text, scroll bars and a tool tip.
QWidget* statesPage(const QPixmap& toolTipShot)
{
    using namespace OVMetrics;
    // The page has no parent, so the caller owns it and, through the layouts, everything placed in
    // it.
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(10);
    grid->addWidget(new OVLabel(QStringLiteral("Control"), OVFonts::caption(), OVPalette::inkMuted()), 0, 0);
    grid->addWidget(new OVLabel(QStringLiteral("Enabled"), OVFonts::caption(), OVPalette::inkMuted()), 0, 1);
    grid->addWidget(new OVLabel(QStringLiteral("Disabled"), OVFonts::caption(), OVPalette::inkMuted()), 0, 2);
    // Holds functions and not widgets, because each control is needed twice, once enabled and once
    // disabled, and one widget cannot sit in two cells. Each call makes a fresh control without a
    // parent.
    const std::pair<const char*, std::function<QWidget*()>> controls[] = {
        {"OVButton primary", [] { return new OVButton(QStringLiteral("Continue"), OVPrimaryButtonStyle()); }},
        {"OVButton outline",
         [] { return new OVButton(QStringLiteral("Export my data…"), OVOutlineButtonStyle(true)); }},
        {"OVButton text",
         [] { return new OVButton(QStringLiteral("Back"), OVTextButtonStyle(OVPalette::inkSecondary())); }},
        {"SymbolButton",
         [] { return new SymbolButton(QStringLiteral("xmark"), OVPalette::ink(), 14, QStringLiteral("Close")); }},
        {"SegmentedPill",
         [] {
             return new SegmentedPill({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")}, 2);
         }},
        {"OVToggle off", [] { return new OVToggle(QStringLiteral("Sync")); }},
        {"OVToggle on",
         [] {
             auto* t = new OVToggle(QStringLiteral("Sync"));
             t->setChecked(true);
             return t;
         }},
        {"BuyerPillButton filled",
         [] {
             return new BuyerPillButton(QStringLiteral("Buy it"), {true, 13, 9});
         }},
        {"BuyerPillButton outline",
         [] {
             return new BuyerPillButton(QStringLiteral("Not now"), {false, 13, 9});
         }},
        {"BuyerCapsuleButton buy",
         [] { return new BuyerCapsuleButton(BuyerCapsuleKind::buy, QStringLiteral("Buy with Link"), 38); }},
        {"BuyerCapsuleButton outline",
         [] { return new BuyerCapsuleButton(BuyerCapsuleKind::outline, QStringLiteral("See details"), 32); }},
        {"BuyerCapsuleButton pill",
         [] { return new BuyerCapsuleButton(BuyerCapsuleKind::pill, QStringLiteral("Too pricey"), 0); }},
    };
    // Row 0 holds the column headings, so the controls start at row 1.
    int r = 1;
    for (const auto& [name, make] : controls) {
        grid->addWidget(new OVLabel(QString::fromUtf8(name), OVFonts::sans(12), OVPalette::inkSecondary()), r, 0);
        // The column number doubles as the state: column 1 is enabled and column 2 disabled,
        // matching the headings.
        for (int c = 1; c <= 2; ++c) {
            QWidget* control = make();
            control->setEnabled(c == 1);
            control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            // A widget without a size hint reports -1 by -1, and expandedTo() raises that to 0 by
            // 0, since a fixed size must not be negative. The size is taken after setEnabled(), so
            // it is the hint of the state shown.
            control->setFixedSize(control->sizeHint().expandedTo(QSize(0, 0)));
            grid->addWidget(control, r, c, Qt::AlignLeft | Qt::AlignVCenter);
        }
        ++r;
    }
    // Column 3 is empty and takes all the spare width, which keeps the other three together on the
    // left.
    grid->setColumnStretch(3, 1);
    // The grid has no parent widget until now, and neither have the labels and controls in it.
    // Adding it to the column hands them all to the page.
    col->addLayout(grid);

    col->addSpacing(8);
    col->addWidget(new OVLabel(QStringLiteral("Elided name and address (the whole text is the tool tip)"),
                               OVFonts::caption(), OVPalette::inkMuted()));
    auto* name = new ElidedLabel(QStringLiteral("Bartholomew Fitzgerald-Montgomery"),
                                 OVFonts::sans(13, FontWeight::medium), OVPalette::ink(), Qt::ElideRight);
    auto* address = new ElidedLabel(QStringLiteral("bartholomew.fitzgerald-montgomery@example.org"), OVFonts::sans(13),
                                    OVPalette::ink(), Qt::ElideMiddle);
    // Both labels get a width well below what their text needs, which forces the elision: at the
    // end for the name, in the middle for the address, so that its domain stays readable.
    name->setFixedWidth(180);
    address->setFixedWidth(180);
    col->addWidget(row(nullptr, {name, address, new QLabel}, 24));

    col->addWidget(new OVLabel(QStringLiteral("Selectable text, selected"), OVFonts::caption(), OVPalette::inkMuted()));
    auto* order = new OVParagraph(QStringLiteral("Order 112-4455821-0091 · 14 Rue des Lilas, 75011 Paris"),
                                  OVFonts::sans(13), OVPalette::ink(), 0);
    // Selecting is allowed first, then the whole text is selected, so the grab shows the highlight
    // without a mouse drag.
    order->setSelectable(true);
    order->selectAll();
    col->addWidget(order);

    col->addWidget(new OVLabel(QStringLiteral("Scroll bars: while scrolling, and always shown"), OVFonts::caption(),
                               OVPalette::inkMuted()));
    QList<QWidget*> areas;
    for (const ScrollBarShowing showing : {ScrollBarShowing::whileScrollingOrHovered, ScrollBarShowing::always}) {
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        auto* lines = new QVBoxLayout(content);
        // Fourteen lines are far taller than the area's 110 pixels, so there is something to
        // scroll. main() relies on this when it moves the first area's bar to 40.
        for (int i = 1; i <= 14; ++i)
            lines->addWidget(
                new OVLabel(QStringLiteral("Line %1 of a long list").arg(i), OVFonts::sans(12), OVPalette::ink()));
        // The lines have to be in the content by now: the area does not resize its widget by
        // default, so setWidget() gives it the size its layout asks for at this moment.
        area->setWidget(content);
        area->setFixedSize(220, 110);
        styleScrollBars(area, showing);
        // main() looks this area up by its object name and uses the result directly, so the name
        // here and there must stay the same.
        if (showing == ScrollBarShowing::whileScrollingOrHovered)
            area->setObjectName(QStringLiteral("scrolling"));
        areas.append(area);
    }
    areas.append(new QLabel);
    col->addWidget(row(nullptr, areas, 24));

    col->addWidget(new OVLabel(QStringLiteral("Tool tip"), OVFonts::caption(), OVPalette::inkMuted()));
    auto* tip = new QLabel;
    // A tool tip is a window of its own and would not appear in a grab of the page, so a picture
    // of it taken earlier is shown instead.
    tip->setPixmap(toolTipShot);
    col->addWidget(tip);
    col->addStretch();
    return page;
}

// Shows the kit's tool tip over a throwaway widget and grabs it.
QPixmap toolTipShot()
{
    // The tip needs a widget and a screen position to attach to. The anchor lives on the stack and
    // is gone when the function returns, which is why the tip is grabbed and hidden before that.
    QWidget anchor;
    anchor.resize(10, 10);
    anchor.show();
    QToolTip::showText(anchor.mapToGlobal(QPoint(0, 0)), QStringLiteral("Open Settings › Sources"), &anchor);
    // Lets the tip's window come up and handle its pending events before it is looked for.
    QApplication::processEvents();
    QPixmap shot;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Qt has no public type for the tip's window, so it is recognised by its class name among
        // the top-level widgets. If none is found the pixmap stays null, and the page shows an
        // empty label in its place.
        if (w->inherits("QTipLabel")) {
            w->adjustSize();
            shot = w->grab();
        }
    }
    QToolTip::hideText();
    return shot;
}

} // namespace

// Writes two sets of pictures, the component gallery and the control states, and returns 0 only if
// neither set reports a failure. Each set passes a function that builds a new page, shows it,
// brings it into the wanted state and grabs it, so nothing carries over from one picture to the
// next.
int main(int argc, char* argv[])
{
    // Has to run before QApplication is created, because the platform is chosen there. A platform
    // that is already set in the environment is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The argument moves only the gallery pictures; the states pictures below always go to the
    // build folder.
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : buildBinaryDir() + QStringLiteral("/uikit-gallery");
    const int failures = saveInAppearances(outDir, QStringLiteral("gallery"), everyAppearance(), [] {
        QList<QWidget*> focusTargets;
        std::unique_ptr<QWidget> page(buildPage(focusTargets));
        // The height of 10 is only a starting value: adjustSize() below fits the page to its
        // layout once it is shown.
        page->resize(760, 10);
        page->show();
        page->adjustSize();
        // A widget really gets the keyboard focus only in the active window, so the page is
        // activated and the events are processed before the loop below.
        page->activateWindow();
        QApplication::processEvents();
        for (QWidget* w : focusTargets) {
            // The Tab reason marks the focus as coming from the keyboard, for controls that draw
            // their outline only then.
            w->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            // Only one widget holds focus at a time: grab each focused control into the page image.
            w->setProperty("ovGalleryFocusShot", QVariant::fromValue(w->grab()));
        }
        // By now only the last target still has the focus, so this picture alone would show a
        // single focused control. The loop below paints the stored grabs over it.
        QPixmap shot = page->grab();
        QPainter p(&shot);
        // mapTo() turns the control's corner into page coordinates, so each grab lands exactly on
        // the control it was taken from.
        for (QWidget* w : focusTargets)
            p.drawPixmap(w->mapTo(page.get(), QPoint(0, 0)), w->property("ovGalleryFocusShot").value<QPixmap>());
        return shot;
    });
    const int stateFailures = saveInAppearances(
        buildBinaryDir() + QStringLiteral("/screens/uikit"), QStringLiteral("states"), lightAndDarkAppearances(), [] {
            // The tip is grabbed before the page is built, because the page takes it as a finished
            // picture. This happens once for each appearance.
            const QPixmap tip = toolTipShot();
            std::unique_ptr<QWidget> page(statesPage(tip));
            page->resize(640, 10);
            page->show();
            page->adjustSize();
            QApplication::processEvents();
            // Scrolled just now: its handle shows.
            page->findChild<QScrollArea*>(QStringLiteral("scrolling"))->verticalScrollBar()->setValue(40);
            // Handles the events caused by the scrolling, so that the grab shows the bar in that
            // state.
            QApplication::processEvents();
            return page->grab();
        });
    // The two counts are added before the comparison, so a single failure in either set makes the
    // exit code 1.
    return failures + stateFailures == 0 ? 0 : 1;
}
