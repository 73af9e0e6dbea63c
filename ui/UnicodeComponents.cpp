/*
 * Implements TLabelW, a widget that stores a UTF-16 caption and draws it itself by turning
 * DrawText-style flags into Qt alignment and text flags. Each setter stores its value, re-measures
 * through AdjustBounds when the value can change the needed size, and repaints when the look
 * changes. DrawCaptionText serves both measuring and painting: with DT_CALCRECT it only resizes
 * the rectangle it is given, otherwise it paints. AdjustBounds uses the measuring mode to fit the
 * widget to its caption when AutoSize is on, and paintEvent uses it to place the text vertically
 * before painting.
 */
#include "UnicodeComponents.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

// Right wins over centre and bottom wins over vertical centre; DT_LEFT is zero, so left and top
// apply when no other bit is set. For example, DT_RIGHT|DT_CENTER gives
// Qt::AlignRight|Qt::AlignTop.
int QtTextFlags(unsigned flags) {
    int result = 0;
    if (flags & DT_RIGHT)
        result |= Qt::AlignRight;
    else if (flags & DT_CENTER)
        result |= Qt::AlignHCenter;
    else
        result |= Qt::AlignLeft;
    if (flags & DT_BOTTOM)
        result |= Qt::AlignBottom;
    else if (flags & DT_VCENTER)
        result |= Qt::AlignVCenter;
    else
        result |= Qt::AlignTop;
    if (flags & DT_WORDBREAK)
        result |= Qt::TextWordWrap;
    if (flags & DT_SINGLELINE)
        result |= Qt::TextSingleLine;
    if (flags & DT_EXPANDTABS)
        result |= Qt::TextExpandTabs;
    // Without the prefix rule Qt draws '&' as it stands.
    if (!(flags & DT_NOPREFIX))
        result |= Qt::TextShowMnemonic;
    return result;
}

// Only the horizontal flag is produced; the left case yields DT_LEFT, which adds no bit.
unsigned AlignmentFlags(TAlignment alignment) {
    switch (alignment) {
    case taRightJustify: return DT_RIGHT;
    case taCenter: return DT_CENTER;
    case taLeftJustify: break;
    }
    return DT_LEFT;
}

} // namespace

// With AutoSize on by default, the empty caption is measured right away, so a new label is one
// line high.
TLabelW::TLabelW(QWidget* parent) : QWidget(parent) {
    AdjustBounds();
}

void TLabelW::SetCaption(const std::u16string& text) {
    FCaption = text;
    AdjustBounds();
    update();
}

void TLabelW::SetAutoSize(bool value) {
    FAutoSize = value;
    AdjustBounds();
}

void TLabelW::SetShowAccelChar(bool value) {
    FShowAccelChar = value;
    AdjustBounds();
    update();
}

void TLabelW::SetAlignment(TAlignment value) {
    FAlignment = value;
    update();
}

void TLabelW::SetLayout(TTextLayout value) {
    FLayout = value;
    update();
}

void TLabelW::SetWordWrap(bool value) {
    FWordWrap = value;
    AdjustBounds();
    update();
}

void TLabelW::SetTransparent(bool value) {
    FTransparent = value;
    update();
}

// The enabled text is drawn in WindowText; the disabled look uses the palette's Light and Dark
// colours instead.
void TLabelW::SetFontColor(const QColor& color) {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
}

// In a right-to-left layout the text gets DT_RTLREADING and its side is mirrored: right becomes
// left by clearing the bit, left becomes right, and centre stays.
unsigned TLabelW::DrawTextBiDiModeFlags(unsigned flags) const {
    if (layoutDirection() != Qt::RightToLeft)
        return flags;
    flags |= DT_RTLREADING;
    if (flags & DT_RIGHT)
        return flags & ~DT_RIGHT;
    if (!(flags & DT_CENTER))
        return flags | DT_RIGHT;
    return flags;
}

void TLabelW::DrawCaptionText(QPainter* painter, QRect& rect, unsigned flags) const {
    std::u16string text = FCaption;
    // An empty caption, or a lone accelerator mark, still measures one line high.
    if ((flags & DT_CALCRECT) && (text.empty() || (FShowAccelChar && text == u"&")))
        text += u' ';
    // With accelerator marks off, '&' is drawn as an ordinary character.
    if (!FShowAccelChar)
        flags |= DT_NOPREFIX;
    flags = DrawTextBiDiModeFlags(flags);
    const QString caption = QString::fromStdU16String(text);
    const int qtFlags = QtTextFlags(flags);

    // A wrapped caption is measured within the given width, while an unwrapped one is measured
    // from an empty rectangle with its alignment removed, so the width is the text's own width.
    if (flags & DT_CALCRECT) {
        const QFontMetrics metrics(font());
        const QRect bounds = (flags & DT_WORDBREAK)
                                 ? metrics.boundingRect(rect, qtFlags, caption)
                                 : metrics.boundingRect(QRect(rect.topLeft(), QSize(0, 0)),
                                                        qtFlags & ~Qt::AlignHorizontal_Mask &
                                                            ~Qt::AlignVertical_Mask,
                                                        caption);
        // Only the size changes; the top-left corner stays where it was.
        rect.setSize(bounds.size());
        return;
    }
    painter->save();
    painter->setFont(font());
    painter->setLayoutDirection((flags & DT_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight);
    if (isEnabled()) {
        painter->setPen(palette().color(QPalette::WindowText));
        painter->drawText(rect, qtFlags, caption);
    } else {
        // Engraved: light one pixel right and down, dark on top at the normal place.
        painter->setPen(palette().color(QPalette::Light));
        painter->drawText(rect.translated(1, 1), qtFlags, caption);
        painter->setPen(palette().color(QPalette::Dark));
        painter->drawText(rect, qtFlags, caption);
    }
    painter->restore();
}

// Keeps the edge that the alignment anchors. For example, a right-justified label 100 wide whose
// text needs 40 moves its left edge 60 to the right; a centred one moves it 30.
void TLabelW::AdjustBounds() {
    if (!FAutoSize)
        return;
    QRect bounds = rect();
    DrawCaptionText(nullptr, bounds, DT_EXPANDTABS | DT_CALCRECT | (FWordWrap ? DT_WORDBREAK : 0));
    int left = x();
    TAlignment alignment = FAlignment;
    if (layoutDirection() == Qt::RightToLeft && alignment != taCenter)
        alignment = alignment == taLeftJustify ? taRightJustify : taLeftJustify;
    if (alignment == taRightJustify)
        left += width() - bounds.width();
    else if (alignment == taCenter)
        left += (width() - bounds.width()) / 2;
    setGeometry(left, y(), bounds.width(), bounds.height());
}

void TLabelW::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!FTransparent)
        painter.fillRect(rect(), palette().color(QPalette::Window));
    QRect bounds = rect();
    const unsigned flags =
        DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0) | AlignmentFlags(FAlignment);
    // For centred or bottom layout, measure the caption first. For example, with a height of 50
    // and text 20 high from the top, free is 30, so the text moves down 30 for bottom or 15 for
    // centre.
    if (FLayout != tlTop) {
        QRect needed = bounds;
        DrawCaptionText(nullptr, needed, flags | DT_CALCRECT);
        const int free = height() - needed.bottom() - 1;
        bounds.translate(0, FLayout == tlBottom ? free : free / 2);
    }
    DrawCaptionText(&painter, bounds, flags);
}

// A new font changes the caption's size, so the label is re-measured first.
void TLabelW::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
    QWidget::changeEvent(event);
}
