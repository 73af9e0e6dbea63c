/*
 * Renders TPNGSpeedButton and TLabelW off screen and checks their pixels. A solid pure-blue
 * picture makes the drawn glyph findable by colour, and InkBox returns the bounding box of the
 * matching pixels. The button tests pin where the picture lands for each layout, caption and
 * pressed or latched state, how a small button shrinks it, and that painting schedules no further
 * paint. The label tests pin auto-sizing from the caption, ampersand handling and the engraved
 * look when disabled.
 */
#include "PNGSpeedButton.h"
#include "UnicodeComponents.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Bounding box of the pixels that pass test, in widget coordinates.
template <class TTest> QRect InkBox(const QImage& image, TTest test) {
    // The box starts empty. Uniting 1x1 rectangles grows it to cover every match, and it stays
    // empty when no pixel matches.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage Render(QWidget& widget, QColor background = Qt::white) {
    // Only DrawChildren is passed, so the widget's own background is not drawn. The fill colour
    // shows wherever the widget paints nothing.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

bool IsPureBlue(QRgb pixel) {
    return pixel == qRgb(0, 0, 255);
}

QImage SolidBlue(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgb(0, 0, 255));
    return image;
}

// The same font is set on the buttons and used to measure the caption, so the expected offsets
// follow the real text width.
QFont ButtonFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

} // namespace

TEST(TPNGSpeedButtonPaint, PictureLandsByLayoutCaptionAndPressedState) {
    const QFontMetrics metrics(ButtonFont());
    const int shiftJisWidth = metrics.horizontalAdvance(QStringLiteral("Shift JIS -> Unicode"));
    const int textHeight = metrics.height();
    // With no caption, the 22x22 picture is centred in 257x33: (257-22)/2 truncates to 117 and
    // (33-22)/2 to 5. A caption with glyph left moves the picture left by half the caption width,
    // and glyph right moves it right. The top and bottom layouts in a 60-high button shift it
    // vertically by half the text height from (60-22)/2 = 19. Pressed adds 2 to both coordinates.
    const struct {
        const char* caption;
        TButtonLayout layout;
        bool down;
        int height;
        QPoint topLeft;
    } cases[] = {
        // The convert button: 257 x 33, a 22 x 22 picture, glyph left.
        {"Shift JIS -> Unicode", blGlyphLeft, false, 33, {117 - shiftJisWidth / 2, 5}},
        {"Shift JIS -> Unicode", blGlyphLeft, true, 33, {119 - shiftJisWidth / 2, 7}},
        {"", blGlyphLeft, false, 33, {117, 5}},
        // Measured without its ampersands.
        {"Shift JIS -&> Unicode&", blGlyphLeft, false, 33, {117 - shiftJisWidth / 2, 5}},
        {"Shift JIS -> Unicode", blGlyphRight, false, 33, {117 + shiftJisWidth / 2, 5}},
        {"Shift JIS -> Unicode", blGlyphTop, false, 60, {117, 19 - textHeight / 2}},
        {"Shift JIS -> Unicode", blGlyphBottom, true, 60, {119, 21 + textHeight / 2}},
    };
    // Each case builds a fresh button, so no state carries over between layouts.
    for (const auto& c : cases) {
        TPNGSpeedButton button;
        button.setFont(ButtonFont());
        button.SetSpacing(2);
        button.resize(257, c.height);
        button.SetPNG(SolidBlue(22, 22));
        button.setText(QString::fromUtf8(c.caption));
        button.SetLayout(c.layout);
        button.setDown(c.down);
        EXPECT_EQ(InkBox(Render(button), IsPureBlue), QRect(c.topLeft, QSize(22, 22)))
            << c.caption << " layout " << c.layout << (c.down ? " down" : "");
    }
}

// A 10x10 picture in a 40x30 button is centred at (15, 10). Checked, it shifts by the same 2
// pixels as pressed, to (17, 12).
TEST(TPNGSpeedButtonPaint, LatchedDownShiftsLikePressed) {
    TPNGSpeedButton button;
    button.resize(40, 30);
    button.SetPNG(SolidBlue(10, 10));
    button.setCheckable(true);
    button.setChecked(true);
    EXPECT_EQ(InkBox(Render(button), IsPureBlue), QRect(17, 12, 10, 10));
}

// The 20x15 button leaves only 17x12 for the picture, less than its 22x22, so the picture is drawn
// scaled down into that area.
TEST(TPNGSpeedButtonPaint, SmallClientAreaShrinksThePicture) {
    TPNGSpeedButton button;
    button.resize(20, 15);
    button.SetPNG(SolidBlue(22, 22));
    EXPECT_EQ(button.GlyphSize(), QSize(17, 12));
    // Scaled, the picture's edges blend; its core stays pure.
    const QRect drawn =
        InkBox(Render(button), [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60; });
    EXPECT_EQ(drawn, QRect(1, 1, 17, 12));
}

// Counts paint events. After five rounds of event processing the count must not grow in five more
// rounds, which it would if painting requested another update.
TEST(TPNGSpeedButtonPaint, PaintingDoesNotScheduleItself) {
    struct TCountingButton : TPNGSpeedButton {
        int Paints = 0;
        void paintEvent(QPaintEvent* event) override {
            ++Paints;
            TPNGSpeedButton::paintEvent(event);
        }
    } button;
    button.resize(257, 33);
    button.SetPNG(SolidBlue(22, 22));
    button.setText(QStringLiteral("ASCII -> ASCII"));
    button.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const int settled = button.Paints;
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(button.Paints, settled);
}

namespace {

QFont LabelFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace

// The label width must equal the width of the text as drawn. With accelerator handling on, one '&'
// is dropped, and an empty or mark-only caption measures as a space. With it off, the '&' is drawn
// and counted.
TEST(TLabelWMeasure, AutoSizeFollowsTheCaption) {
    const QFontMetrics metrics(LabelFont());
    const int lineHeight = metrics.boundingRect(QStringLiteral("X")).height();
    const struct {
        std::u16string caption;
        bool showAccelChar;
        QString drawnAs; // what the width must match
    } cases[] = {
        {u"", true, QStringLiteral(" ")},
        {u"&", true, QStringLiteral(" ")}, // a lone mark measures like a space
        {u"&", false, QStringLiteral("&")},
        {u"A&B", true, QStringLiteral("AB")},
        {u"A&B", false, QStringLiteral("A&B")},
        {u"\u65E5\u672C source", true, QString::fromUtf16(u"\u65E5\u672C source")},
    };
    for (const auto& c : cases) {
        TLabelW label;
        label.setFont(LabelFont());
        label.SetShowAccelChar(c.showAccelChar);
        label.SetCaption(c.caption);
        EXPECT_EQ(label.width(), metrics.size(0, c.drawnAs).width()) << c.drawnAs.toStdString();
        EXPECT_GE(label.height(), lineHeight) << c.drawnAs.toStdString();
    }
}

// With auto-size off, setting a caption leaves the geometry exactly as set.
TEST(TLabelWMeasure, FixedSizeKeepsItsBounds) {
    TLabelW label;
    label.SetAutoSize(false);
    label.setGeometry(176, 104, 142, 16);
    label.SetCaption(u"...destination encoding");
    EXPECT_EQ(label.geometry(), QRect(176, 104, 142, 16));
}

// Distinct pure colours for text, light and dark let each role be found by exact pixel value.
// Enabled, only the text colour appears. Disabled, the dark copy sits where the text was, and the
// light copy is offset one pixel down and right, with no text colour left. The label grows by 2 so
// the offset copy is not clipped.
TEST(TLabelWPaint, DisabledCaptionIsEngraved) {
    TLabelW label;
    label.setFont(LabelFont());
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, qRgb(0, 0, 255));
    colours.setColor(QPalette::Light, qRgb(0, 255, 0));
    colours.setColor(QPalette::Dark, qRgb(255, 0, 0));
    label.setPalette(colours);
    label.SetTransparent(true);
    label.SetCaption(u"IHI");
    label.resize(label.width() + 2, label.height() + 2);
    auto is = [](QRgb colour) { return [colour](QRgb pixel) { return pixel == colour; }; };

    const QImage enabled = Render(label);
    const QRect text = InkBox(enabled, is(qRgb(0, 0, 255)));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(InkBox(enabled, is(qRgb(0, 255, 0))).isEmpty());

    label.setEnabled(false);
    const QImage disabled = Render(label);
    const QRect dark = InkBox(disabled, is(qRgb(255, 0, 0)));
    const QRect light = InkBox(disabled, is(qRgb(0, 255, 0)));
    EXPECT_EQ(dark, text); // dark on top at the normal place
    EXPECT_EQ(light.bottomRight(), dark.bottomRight() + QPoint(1, 1));
    EXPECT_TRUE(InkBox(disabled, is(qRgb(0, 0, 255))).isEmpty());
}

// Ink is every pixel darker than mid-grey. With the '&' visible, the ink must be wider than with
// accelerator handling and wider than the plain advance of "AB".
TEST(TLabelWPaint, AmpersandVisibleOnlyWithoutAccelChar) {
    // With the accelerator rule, "A&B" draws "AB" with B underlined: narrower ink.
    int widths[2] = {};
    for (const bool showAccelChar : {true, false}) {
        TLabelW label;
        label.setFont(LabelFont());
        label.SetShowAccelChar(showAccelChar);
        label.SetCaption(u"A&B");
        const QRect ink = InkBox(Render(label), [](QRgb p) { return qGray(p) < 128; });
        widths[showAccelChar ? 0 : 1] = ink.width();
    }
    const QFontMetrics metrics(LabelFont());
    EXPECT_LT(widths[0], widths[1]);
    EXPECT_GT(widths[1], metrics.horizontalAdvance(QStringLiteral("AB")));
}
