#pragma once
// A label whose caption is UTF-16 and is drawn and measured by the label itself.

#include <QRect>
#include <QWidget>
#include <string>

class QPainter;

// DrawText-style format flags, as the label's drawing takes them.
inline constexpr unsigned DT_LEFT = 0x0;
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_RIGHT = 0x2;
inline constexpr unsigned DT_VCENTER = 0x4;
inline constexpr unsigned DT_BOTTOM = 0x8;
inline constexpr unsigned DT_WORDBREAK = 0x10;
inline constexpr unsigned DT_SINGLELINE = 0x20;
inline constexpr unsigned DT_EXPANDTABS = 0x40;
inline constexpr unsigned DT_CALCRECT = 0x400;
inline constexpr unsigned DT_NOPREFIX = 0x800;
inline constexpr unsigned DT_RTLREADING = 0x20000;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabelW : public QWidget {
public:
    explicit TLabelW(QWidget* parent = nullptr);

    const std::u16string& Caption() const { return FCaption; }
    // Stores the caption, resizes the label to it when AutoSize is on, then repaints.
    void SetCaption(const std::u16string& text);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    void SetFontColor(const QColor& color);

    // Draws the caption into rect; with DT_CALCRECT only sets rect to what the caption needs
    // (painter may then be null).
    void DrawCaptionText(QPainter* painter, QRect& rect, unsigned flags) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AdjustBounds();
    unsigned DrawTextBiDiModeFlags(unsigned flags) const;

    std::u16string FCaption;
    bool FAutoSize = true;
    bool FShowAccelChar = true;
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
    bool FWordWrap = false;
    bool FTransparent = false;
};
