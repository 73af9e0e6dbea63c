/*
 * Paints a push-button face with its caption set beside a reserved glyph area, plus a subclass
 * that draws a picture into that area. PaintFace draws the bevel, places the caption from the
 * layout, spacing, margin and glyph size, and draws the caption. TPNGSpeedButton's paintEvent
 * calls PaintFace first and then draws the picture over the face. The glyph size is derived from
 * the picture and the widget size, and is recomputed whenever either changes, so both paint steps
 * see the same size.
 */
#include "PNGSpeedButton.h"

#include "Utils.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {}

void TSpeedButton::SetLayout(TButtonLayout value) {
    FLayout = value;
    update();
}

void TSpeedButton::SetSpacing(int value) {
    FSpacing = value;
    update();
}

void TSpeedButton::SetMargin(int value) {
    FMargin = value;
    update();
}

void TSpeedButton::SetGlyphSize(QSize value) {
    if (value == FGlyphSize)
        return;
    FGlyphSize = value;
    update();
}

// Glyph, spacing and caption side by side plus 8 pixels of frame. For example, a 16x16 glyph with
// spacing 4 and an 80x15 caption gives 108x24. Spacing is counted even when the caption is empty.
QSize TSpeedButton::sizeHint() const {
    const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    return {FGlyphSize.width() + FSpacing + caption.width() + 8,
            std::max(FGlyphSize.height(), caption.height()) + 8};
}

void TSpeedButton::PaintFace(QPainter& painter) {
    QStyleOptionButton option;
    option.initFrom(this);
    // Sunken while held or checked, so a latched button keeps its pressed look.
    option.state |= IsDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    const QString caption = text();
    const QSize client = size();
    const QSize glyph = FGlyphSize;
    const QSize textSize =
        caption.isEmpty() ? QSize(0, 0) : fontMetrics().size(Qt::TextShowMnemonic, caption);
    const bool horizontal = FLayout == blGlyphLeft || FLayout == blGlyphRight;
    // Spacing only separates two items. When there is no caption or no glyph width it is dropped,
    // so the centring below centres the one item that remains.
    int spacing = (caption.isEmpty() || glyph.width() == 0) ? 0 : FSpacing;
    int margin = FMargin;
    // A margin of -1 splits the free room evenly. For example, with a client width of 257, a glyph
    // 20 wide, spacing 2 and a text 100 wide, the total is 122 and the margin is 67. With
    // blGlyphLeft the text then starts at 67+20+2 = 89.
    if (margin == -1) {
        const int total = horizontal ? glyph.width() + spacing + textSize.width()
                                     : glyph.height() + spacing + textSize.height();
        margin = ((horizontal ? client.width() : client.height()) - total) / 2;
    }
    QPoint textPos;
    if (horizontal) {
        // The +1 rounds an odd leftover downwards: a client height of 33 and a text height of 15
        // give a top of 9.
        textPos.setY((client.height() - textSize.height() + 1) / 2);
        textPos.setX(FLayout == blGlyphLeft
                         ? margin + glyph.width() + spacing
                         : client.width() - margin - glyph.width() - spacing - textSize.width());
    } else {
        textPos.setX((client.width() - textSize.width() + 1) / 2);
        textPos.setY(FLayout == blGlyphTop
                         ? margin + glyph.height() + spacing
                         : client.height() - margin - glyph.height() - spacing - textSize.height());
    }
    if (caption.isEmpty())
        return;
    // The caption sinks with the face.
    if (IsDown())
        textPos += QPoint(1, 1);
    const QRect textRect(textPos, textSize);
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    painter.setFont(font());
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(textRect, flags, caption);
    } else {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(textRect.translated(1, 1), flags, caption);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(textRect, flags, caption);
    }
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintFace(painter);
}

TPNGSpeedButton::TPNGSpeedButton(QWidget* parent) : TSpeedButton(parent) {}

void TPNGSpeedButton::SetPNG(const QImage& image) {
    FPNG = image;
    // Recomputed before the repaint, because the new picture's size bounds the glyph area.
    UpdateGlyphSize();
    update();
}

void TPNGSpeedButton::resizeEvent(QResizeEvent* event) {
    // The glyph area is bounded by the client size, so it must follow every resize.
    UpdateGlyphSize();
    TSpeedButton::resizeEvent(event);
}

void TPNGSpeedButton::UpdateGlyphSize() {
    // For a 257x33 button, a 24x24 picture keeps 24x24. A 40x40 picture gets a 40x30 area, and
    // drawImage below scales the picture into it.
    SetGlyphSize({std::min(width() - 3, FPNG.width()), std::min(height() - 3, FPNG.height())});
}

void TPNGSpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintFace(painter);

    const int w = GlyphSize().width();
    const int h = GlyphSize().height();
    // Nothing to draw for an empty picture or a button too small to hold one.
    if (w <= 0 || h <= 0)
        return;
    // The picture sinks 2 pixels when pressed; PaintFace moves the caption by 1.
    const int d = IsDown() ? 2 : 0;
    int left = (width() - w) / 2 + d;
    int top = (height() - h) / 2 + d;
    const QString caption = QString::fromStdU16String(RemoveAmpersands(text().toStdU16String()));
    const QFontMetrics metrics(font());
    // The picture is centred on the whole button and then moved half the caption's extent away
    // from it. For example, a caption 100 pixels wide under blGlyphLeft moves the picture 50
    // pixels left. Vertical layouts use one line height, or 0 when there is no caption.
    switch (Layout()) {
    case blGlyphLeft: left -= metrics.horizontalAdvance(caption) / 2; break;
    case blGlyphRight: left += metrics.horizontalAdvance(caption) / 2; break;
    case blGlyphTop: top -= (caption.isEmpty() ? 0 : metrics.height()) / 2; break;
    case blGlyphBottom: top += (caption.isEmpty() ? 0 : metrics.height()) / 2; break;
    }
    painter.drawImage(QRect(left, top, w, h), FPNG);
}
