#pragma once
// A speed button that paints a PNG picture with its alpha channel over its own face.

#include <QAbstractButton>
#include <QImage>

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// The plain speed button: face, a glyph area of GlyphSize and the caption, laid out by
// Layout, Spacing and Margin (-1 centres the glyph and caption together). The glyph area
// only reserves room.
class TSpeedButton : public QAbstractButton {
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout value);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int value);
    int Margin() const { return FMargin; }
    void SetMargin(int value);
    QSize GlyphSize() const { return FGlyphSize; }
    void SetGlyphSize(QSize value);
    // Held down by the mouse, or latched (checked).
    bool IsDown() const { return isDown() || isChecked(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Face, frame and caption, laid out around the glyph area.
    void PaintFace(QPainter& painter);

private:
    TButtonLayout FLayout = blGlyphLeft;
    int FSpacing = 4;
    int FMargin = -1;
    QSize FGlyphSize{0, 0};
};

class TPNGSpeedButton : public TSpeedButton {
public:
    explicit TPNGSpeedButton(QWidget* parent = nullptr);

    const QImage& PNG() const { return FPNG; }
    // Copies image and repaints.
    void SetPNG(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The glyph area takes the picture's size, bounded by the client area less 3. Set here
    // rather than in paintEvent, where changing it would schedule another paint.
    void UpdateGlyphSize();

    QImage FPNG;
};
